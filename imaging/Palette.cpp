// The 256-colour palette for a 24-bit picture: an octree colour quantiser over the top five
// bits of each component, reduced through a min-heap of subtree weights.
#include "imaging/Context.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int kLevels = 6;
constexpr int kLeafLevel = 5;
constexpr std::uint32_t kLeafCount = 32768;
constexpr int kMaxColours = 256;

struct Node {
  // Sums are kept in 64 bits: a large picture of bright colours overflows 32.
  std::uint64_t sum1;
  std::uint64_t sum2;
  std::uint64_t sum3;
  std::uint32_t count;   // non-zero: this node is a colour
  std::uint32_t weight;  // pixels in the node's whole subtree
  std::uint8_t children; // bit n: child n exists and has not been merged
};

struct HeapItem {
  std::uint8_t level;
  std::uint16_t index;
};

class Quantiser {
 public:
  Quantiser() {
    // Each component's five top bits interleaved into a 15-bit index, first component's
    // bit highest within each group of three.
    for (int v = 0; v < 256; ++v) {
      std::uint32_t a = 0, b = 0, c = 0;
      for (int k = 0; k < 5; ++k) {
        const std::uint32_t bit = (static_cast<std::uint32_t>(v) >> (3 + k)) & 1;
        a |= bit << (3 * k + 2);
        b |= bit << (3 * k + 1);
        c |= bit << (3 * k);
      }
      table1_[v] = a;
      table2_[v] = b;
      table3_[v] = c;
    }
  }
  ~Quantiser() { Release(); }
  Quantiser(const Quantiser&) = delete;
  Quantiser& operator=(const Quantiser&) = delete;

  bool AllocateLevels() {
    for (int d = 0; d < kLevels; ++d) {
      if (zorvex::AllocationRefusedForTesting()) return false;
      levels_[d] = static_cast<Node*>(std::calloc(std::size_t{1} << (3 * d), sizeof(Node)));
      if (levels_[d] == nullptr) return false;
    }
    return true;
  }

  bool AllocateHeap() {
    if (zorvex::AllocationRefusedForTesting()) return false;
    heap_ = static_cast<HeapItem*>(std::calloc(kLeafCount + 1, sizeof(HeapItem)));
    return heap_ != nullptr;
  }

  void AddPixels(const BYTE* pixels, std::uint64_t count) {
    Node* leaves = levels_[kLeafLevel];
    for (std::uint64_t i = 0; i < count; ++i) {
      const BYTE* p = pixels + i * 3;
      Node& node = leaves[table1_[p[0]] + table2_[p[1]] + table3_[p[2]]];
      node.sum1 += p[0];
      node.sum2 += p[1];
      node.sum3 += p[2];
      ++node.count;
    }
  }

  void BuildHeap() {
    Node* leaves = levels_[kLeafLevel];
    for (std::uint32_t index = 0; index < kLeafCount; ++index) {
      Node& leaf = leaves[index];
      if (leaf.count == 0) continue;
      heap_[++top_] = HeapItem{kLeafLevel, static_cast<std::uint16_t>(index)};
      leaf.weight = leaf.count;
      for (int d = kLeafLevel - 1; d >= 0; --d) {
        Node& ancestor = levels_[d][index >> (3 * (kLeafLevel - d))];
        ancestor.weight += leaf.count;
        ancestor.children |= static_cast<std::uint8_t>(1u << ((index >> (3 * (kLeafLevel - d - 1))) & 7));
      }
    }
    for (std::uint32_t k = top_; k >= 1; --k) SiftDown(k);
  }

  void Reduce(std::uint32_t colours) {
    while (top_ > colours) {
      const HeapItem item = heap_[1];
      Node& node = At(item);
      const HeapItem parentItem =
          item.level == 0 ? item
                          : HeapItem{static_cast<std::uint8_t>(item.level - 1),
                                     static_cast<std::uint16_t>(item.index >> 3)};
      Node& parent = At(parentItem);
      if (parent.count != 0) {
        heap_[1] = heap_[top_];
        --top_;
      } else {
        heap_[1] = parentItem;
      }
      parent.count += node.count;
      parent.sum1 += node.sum1;
      parent.sum2 += node.sum2;
      parent.sum3 += node.sum3;
      parent.children &= static_cast<std::uint8_t>(~(1u << (item.index & 7)));
      SiftDown(1);
    }
  }

  // Depth-first from the root, children 7 down to 0 before the node itself.
  void Emit(int level, std::uint32_t index) {
    const Node& node = levels_[level][index];
    if (level < kLeafLevel) {
      for (int child = 7; child >= 0; --child) {
        if ((node.children & (1u << child)) != 0) Emit(level + 1, index * 8 + static_cast<std::uint32_t>(child));
      }
    }
    if (node.count != 0 && emitted_ < kMaxColours) {
      const std::uint64_t half = node.count / 2;
      plane1_[emitted_] = static_cast<BYTE>((node.sum1 + half) / node.count);
      plane2_[emitted_] = static_cast<BYTE>((node.sum2 + half) / node.count);
      plane3_[emitted_] = static_cast<BYTE>((node.sum3 + half) / node.count);
      ++emitted_;
    }
  }

  void Release() {
    for (Node*& level : levels_) {
      std::free(level);
      level = nullptr;
    }
    std::free(heap_);
    heap_ = nullptr;
  }

  void CopyOut(RGBQUAD* palette, int count) const {
    // Pixels are red, green, blue, so the third component lands in the blue byte.
    for (int n = 0; n < count; ++n) {
      palette[n].rgbBlue = plane3_[n];
      palette[n].rgbGreen = plane2_[n];
      palette[n].rgbRed = plane1_[n];
    }
  }

 private:
  Node& At(HeapItem item) { return levels_[item.level][item.index]; }
  std::uint32_t WeightAt(std::uint32_t slot) { return At(heap_[slot]).weight; }

  void SiftDown(std::uint32_t k) {
    const HeapItem item = heap_[k];
    const std::uint32_t w = At(item).weight;
    const std::uint32_t half = top_ / 2;
    while (k <= half) {
      std::uint32_t c = 2 * k;
      if (c < top_ && WeightAt(c + 1) < WeightAt(c)) ++c;
      if (w <= WeightAt(c)) break;
      heap_[k] = heap_[c];
      k = c;
    }
    heap_[k] = item;
  }

  std::uint32_t table1_[256];
  std::uint32_t table2_[256];
  std::uint32_t table3_[256];
  Node* levels_[kLevels] = {};
  HeapItem* heap_ = nullptr;
  std::uint32_t top_ = 0;
  BYTE plane1_[kMaxColours] = {};
  BYTE plane2_[kMaxColours] = {};
  BYTE plane3_[kMaxColours] = {};
  int emitted_ = 0;
};

}  // namespace

extern "C" std::int32_t ZorvexMakePalette(const BYTE* pixels, std::int32_t width,
                                          std::int32_t height, std::int32_t colourCount,
                                          RGBQUAD* palette) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) return 0;
  const int colours = colourCount < 1 ? 1 : (colourCount > kMaxColours ? kMaxColours : colourCount);
  zorvex::Operation op(context);
  // A negative size would mean a pixel count the caller cannot have; an empty picture gives
  // an all-black palette.
  if (pixels == nullptr || palette == nullptr || width < 0 || height < 0) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return 0;
  }
  // No entry point throws: a quantiser that cannot be had is status 1 like its arrays.
  std::unique_ptr<Quantiser> quantiser(
      zorvex::AllocationRefusedForTesting() ? nullptr : new (std::nothrow) Quantiser);
  if (quantiser == nullptr) {
    zorvex::SetLastStatus(context, ZorvexStatusNoMemory);
    return 0;
  }
  auto finish = [&](ZorvexStatus status) {
    quantiser->Release();
    zorvex::SetLastStatus(context, status);
    return status == ZorvexStatusOk ? 1 : 0;
  };
  if (op.StopRequested(0, 4)) return finish(op.status);
  if (!quantiser->AllocateLevels()) return finish(ZorvexStatusNoMemory);
  if (op.StopRequested(1, 4)) return finish(op.status);
  if (!quantiser->AllocateHeap()) return finish(ZorvexStatusNoMemory);
  quantiser->AddPixels(pixels, static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
  quantiser->BuildHeap();
  if (op.StopRequested(2, 4)) return finish(op.status);
  quantiser->Reduce(static_cast<std::uint32_t>(colours));
  quantiser->Emit(0, 0);
  if (op.StopRequested(3, 4)) return finish(op.status);
  quantiser->CopyOut(palette, colours);
  return finish(ZorvexStatusOk);
}
