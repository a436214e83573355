// links: pictavo_foundation
// Sorting a TItemList of 1,000,000 items against std::list::sort over the same keys, in the
// same run. The "ratio" counter is TItemList time / std::list time (target: 1.5 or less).
#include "foundation/containers/TItemList.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <list>
#include <random>
#include <vector>

namespace {

class KeyItem : public TRootObject {
 public:
  explicit KeyItem(int key) : m_key(key) {}
  int Compare(const TRootObject* other, TCompareArgument) const override {
    int k = static_cast<const KeyItem*>(other)->m_key;
    return m_key < k ? -1 : m_key > k ? 1 : 0;
  }
  int Key() const { return m_key; }

 private:
  int m_key;
};

struct PlainItem {
  int key;
};

std::vector<int> Keys(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> keys(n);
  // Keys fall in [0, 4n), so with a million draws some keys repeat and the sort must order equal
  // items.
  for (int& k : keys) k = static_cast<int>(random() % (n * 4));
  return keys;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_SortMillionItems(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  double itemListTotal = 0;
  double stdListTotal = 0;
  unsigned seed = 1;
  for (auto _ : state) {
    // The seed advances each iteration, so every round sorts new keys, yet runs repeat the same
    // sequence; both containers get the identical keys.
    std::vector<int> keys = Keys(n, seed++);
    TItemList items(true);
    for (int k : keys) items.Append(new KeyItem(k));
    std::list<PlainItem> plain;
    for (int k : keys) plain.push_back({k});

    auto t0 = std::chrono::steady_clock::now();
    items.Sort();
    auto t1 = std::chrono::steady_clock::now();
    plain.sort([](const PlainItem& a, const PlainItem& b) { return a.key < b.key; });
    auto t2 = std::chrono::steady_clock::now();

    itemListTotal += Seconds(t1 - t0);
    stdListTotal += Seconds(t2 - t1);
    // The reported time is the TItemList sort only; the std::list time appears only in the
    // counters.
    state.SetIterationTime(Seconds(t1 - t0));
    benchmark::DoNotOptimize(items.First());
    benchmark::DoNotOptimize(plain.front());
  }
  // A ratio of totals over all iterations rather than a mean of per-round ratios, so slower rounds
  // weigh more.
  state.counters["ratio"] = itemListTotal / stdListTotal;
  state.counters["std_list_ms"] = 1000 * stdListTotal / static_cast<double>(state.iterations());
}
// Arg supplies n through range(0), and UseManualTime makes SetIterationTime's value the measured
// time.
BENCHMARK(BM_SortMillionItems)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
