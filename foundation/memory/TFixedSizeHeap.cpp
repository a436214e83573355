/*
 * Keeps each heap's pages on one list, newest first, and the pages holding free elements on a
 * second list. Allocate pops a free element from the head of the second list, or else carves the
 * newest page upwards. Free finds the page by masking the address and returns the element under
 * the page owner's lock. A page is on the free-pages list exactly when its firstFree is not 0.
 */
#include "foundation/memory/TFixedSizeHeap.h"

#include "foundation/memory/HeapPoison.h"
#include "foundation/memory/HeapRegions.h"
#include "foundation/memory/RegionMap.h"
#include "platform/kernel/VirtualMemory.h"

#include <algorithm>

// Page (one 64 KB granule), 80-byte header: next and previous page, bytes free at the top, end
// of committed memory, end of the page, elements in use, offset of the first free element
// (0 = none; a free element holds the offset of the next), owner heap, next and previous page
// in the list of pages holding free elements.
struct TFixedSizeHeap::Page {
  Page* next;
  Page* previous;
  std::size_t topFree;
  char* committedEnd;
  char* pageEnd;
  DWORD inUse;
  DWORD firstFree;
  TFixedSizeHeap* owner;
  Page* nextFreePage;
  Page* previousFreePage;
  std::uint64_t reserved;
};
// 80 is a multiple of 8, as is every element size, so carved elements stay 8-byte aligned.
static_assert(sizeof(TFixedSizeHeap::Page) == 80);

namespace {

using Offset __attribute__((may_alias)) = DWORD;

}  // namespace

// Example: 13 rounds to 16; 3 and 0 become 8.
TFixedSizeHeap::TFixedSizeHeap(DWORD elementSize, DWORD flags, const char* name)
    : m_elementSize(std::max<DWORD>(8, (elementSize + 7) & ~DWORD{7})) {
  Construct(flags, name);
}

TFixedSizeHeap::~TFixedSizeHeap() {
  if ((m_flags & kKeepMemory) == 0) ReleaseMemory();
}

// Pushed at the head of the page list, so Allocate carves it next; only its first page counts as
// committed.
NO_HEAP_POISON_CHECK TFixedSizeHeap::Page* TFixedSizeHeap::NewPage() {
  void* base = ReserveHeapGranule();
  if (base == nullptr) return nullptr;
  auto* page = static_cast<Page*>(base);
  page->previous = nullptr;
  page->next = static_cast<Page*>(m_regions);
  if (page->next != nullptr) page->next->previous = page;
  page->committedEnd = static_cast<char*>(base) + kHeapPage;
  page->pageEnd = static_cast<char*>(base) + kHeapGranule;
  page->topFree = kHeapPage - sizeof(Page);
  page->inUse = 0;
  page->firstFree = 0;
  page->owner = this;
  page->nextFreePage = page->previousFreePage = nullptr;
  m_regions = page;
  CountRegion(1, kHeapPage);
  return page;
}

NO_HEAP_POISON_CHECK void TFixedSizeHeap::ReleasePage(Page* page) {
  if (page->firstFree != 0) {
    if (page->previousFreePage != nullptr) page->previousFreePage->nextFreePage = page->nextFreePage;
    else m_freePages = page->nextFreePage;
    if (page->nextFreePage != nullptr) page->nextFreePage->previousFreePage = page->previousFreePage;
  }
  if (page->previous != nullptr) page->previous->next = page->next;
  else m_regions = page->next;
  if (page->next != nullptr) page->next->previous = page->previous;
  CountRegion(-1, -(page->committedEnd - reinterpret_cast<char*>(page)));
  ReleaseHeapGranule(page);
}

void TFixedSizeHeap::ReleaseMemory() {
  THeapLockGuard guard(m_lock, Locking());
  while (m_regions != nullptr) ReleasePage(static_cast<Page*>(m_regions));
  m_freePages = nullptr;
  // ReleasePage adjusts only the region counts, so the blocks still in use are dropped from the
  // totals here.
  CountBlock(-static_cast<std::int64_t>(BlocksInUse()), -static_cast<std::int64_t>(BytesInUse()));
}

NO_HEAP_POISON_CHECK void* TFixedSizeHeap::Allocate() {
  for (;;) {
    char* element = nullptr;
    {
      THeapLockGuard guard(m_lock, Locking());
      Page* page = m_freePages;
      if (page != nullptr) {
        element = reinterpret_cast<char*>(page) + page->firstFree;
        // Reads the link from an element that is still poisoned, which is why this method is
        // exempt from the sanitizer; the element is unpoisoned only when handed out.
        page->firstFree = *reinterpret_cast<Offset*>(element);
        if (page->firstFree == 0) {
          m_freePages = page->nextFreePage;
          if (m_freePages != nullptr) m_freePages->previousFreePage = nullptr;
        }
      } else {
        page = static_cast<Page*>(m_regions);
        // Only the newest page is carved: when its top room is short, more of its granule is
        // counted as committed a page at a time, and a new page is made once the granule is used
        // up.
        while (page == nullptr || page->topFree < m_elementSize) {
          if (page != nullptr && page->committedEnd < page->pageEnd) {
            page->committedEnd += kHeapPage;
            page->topFree += kHeapPage;
            CountRegion(0, kHeapPage);
          } else if ((page = NewPage()) == nullptr) {
            break;
          }
        }
        if (page != nullptr && page->topFree >= m_elementSize) {
          // The lowest uncarved byte: on a new page, committedEnd minus topFree is base + 80, just
          // past the header.
          element = page->committedEnd - page->topFree;
          page->topFree -= m_elementSize;
        }
      }
      if (element != nullptr) {
        page->inUse++;
        CountBlock(1, m_elementSize);
        HeapUnpoison(element, m_elementSize);
        if ((m_flags & kZeroFill) != 0) std::fill(element, element + m_elementSize, 0);
        return element;
      }
    }
    // Outside the lock, because the handler may free memory into this heap; a handler that returns
    // means one more attempt.
    if (!CallOutOfMemoryHandler()) return nullptr;
  }
}

void* TFixedSizeHeap::Allocate(DWORD bytes) { return bytes <= m_elementSize ? Allocate() : nullptr; }

NO_HEAP_POISON_CHECK void TFixedSizeHeap::FreeElement(Page* page, char* element) {
  CountBlock(-1, -static_cast<std::int64_t>(m_elementSize));
  bool othersHoldFree = m_freePages != nullptr && !(m_freePages == page && page->nextFreePage == nullptr);
  // An emptied page is kept when no other page has free elements, so the next allocation finds
  // room without a new granule.
  if (--page->inUse == 0 && othersHoldFree) {
    ReleasePage(page);
    return;
  }
  *reinterpret_cast<Offset*>(element) = page->firstFree;
  bool hadNone = page->firstFree == 0;
  // Offsets are at least 80 and below the granule size, so they fit a DWORD and 0 never names an
  // element.
  page->firstFree = static_cast<DWORD>(element - reinterpret_cast<char*>(page));
  HeapPoison(element, m_elementSize);
  if (hadNone) {
    page->previousFreePage = nullptr;
    page->nextFreePage = m_freePages;
    if (m_freePages != nullptr) m_freePages->previousFreePage = page;
    m_freePages = page;
  }
}

NO_HEAP_POISON_CHECK void TFixedSizeHeap::Free(void* element) {
  if (element == nullptr) return;
  Page* page = PageOf(element);
  TFixedSizeHeap* owner = page->owner;
  if (owner->m_neverFree) return;
  THeapLockGuard guard(owner->m_lock, owner->Locking());
  owner->FreeElement(page, static_cast<char*>(element));
}

// Elements never cross their page's granule, so clearing the low address bits gives the header.
TFixedSizeHeap::Page* TFixedSizeHeap::PageOf(const void* element) {
  return reinterpret_cast<Page*>(reinterpret_cast<std::uintptr_t>(element) & ~(kHeapGranule - 1));
}
