/*
 * Opens a file through TFile, creates a file mapping over it and maps views from that mapping. The
 * constructor opens the file and calls CreateMapping, which picks page protection and view access
 * from the open flags, creates the mapping and can add one whole view. AddView builds each
 * TMappedView and maps it, and every view is kept in m_views. The file object and each view are
 * built in a heap chosen by PickHeap and are destroyed in place. Views are mapped one at a time
 * across the process, under a single critical section.
 */
#include "foundation/files/TMappedFile.h"

#include "foundation/errors/OutOfMemory.h"
#include "foundation/errors/TException.h"
#include "foundation/memory/TMemoryHeap.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/ThreadLocal.h"

#include <atomic>
#include <chrono>
#include <new>

namespace {

// Mapping views is serialised for all mapped files of the process.
CRITICAL_SECTION& ViewLock() {
  // Built on the first call and never deleted, so the section stays valid for the rest of the
  // process. Function-local static initialisation runs only once, even when threads race.
  static CRITICAL_SECTION* section = [] {
    auto* s = new CRITICAL_SECTION;
    InitializeCriticalSection(s);
    return s;
  }();
  return *section;
}

class ViewLockGuard {
 public:
  ViewLockGuard() { EnterCriticalSection(&ViewLock()); }
  ~ViewLockGuard() { LeaveCriticalSection(&ViewLock()); }
  ViewLockGuard(const ViewLockGuard&) = delete;
  ViewLockGuard& operator=(const ViewLockGuard&) = delete;
};

LONG LastError() { return static_cast<LONG>(GetLastError()); }

// If the constructor throws, the raw block goes back through TMemoryHeap::Free before the
// exception moves on, so a failed construction leaks nothing. A null block raises out-of-memory
// instead of constructing at null.
template <typename T, typename... Args>
T* MakeInHeap(TMemoryHeap& heap, Args&&... args) {
  void* block = heap.Allocate(sizeof(T));
  if (block == nullptr) RaiseOutOfMemory();
  try {
    return new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    TMemoryHeap::Free(block);
    throw;
  }
}

// Pairs with MakeInHeap: the destructor runs first, then the block is freed. A null pointer is
// ignored.
template <typename T>
void DestroyInHeap(T* object) {
  if (object == nullptr) return;
  object->~T();
  TMemoryHeap::Free(object);
}

// Park-Miller "minimal standard" generator, by Schrage's method: no product passes 32 bits.
std::atomic<std::int32_t> g_pickState{0};

std::int32_t NextPick() {
  std::int32_t state = g_pickState.load(std::memory_order_relaxed);
  // A state of 0 means unseeded. The seed is the steady clock in milliseconds, cut to 31 bits and
  // made odd so it is never 0. Zero is a fixed point of the generator: 0 × 16807 stays 0.
  if (state == 0) {
    auto ticks = std::chrono::steady_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
    state = static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks) & 0x7FFFFFFF) | 1;
  }
  state = NextMinimalStandard(state);
  g_pickState.store(state, std::memory_order_relaxed);
  return state;
}

}  // namespace

// Schrage's method works because 2^31 − 1 = 16807 × 127773 + 2836. For states 1..2^31−2, the
// quotient is at most 16807, so 2836 × high and 16807 × low both stay below 2^31. Their difference
// can go negative, and adding the modulus corrects it. Example: state 127773 gives high 1 and low
// 0, so −2836 + 2147483647 = 2147480811.
std::int32_t NextMinimalStandard(std::int32_t state) {
  constexpr std::int32_t kMultiplier = 16807;
  constexpr std::int32_t kModulus = 2147483647;
  constexpr std::int32_t kQuotient = kModulus / kMultiplier;   // 127773
  constexpr std::int32_t kRemainder = kModulus % kMultiplier;  // 2836
  std::int32_t high = state / kQuotient;
  std::int32_t low = state % kQuotient;
  state = kMultiplier * low - kRemainder * high;
  if (state <= 0) state += kModulus;
  return state;
}

TMemoryHeap& PickHeap() {
  // Every state is positive, so the remainder is 0, 1 or 2.
  switch (NextPick() % 3) {
    case 0: return HeapAh1();
    case 1: return HeapAh2();
    default: return DefaultHeap();
  }
}

// --- views ------------------------------------------------------------------------------

TMappedView::~TMappedView() {
  if (m_base != nullptr) UnmapViewOfFile(m_base);
  m_base = nullptr;
  m_mapped = false;
}

void TMappedView::Destroy() { DestroyInHeap(this); }

void TMappedView::MapView(DWORD offset, DWORD size) {
  ViewLockGuard guard;
  // m_mapped is set before the call and cleared again if mapping fails. The guard releases the
  // lock when RaiseMessage throws.
  m_mapped = true;
  m_offset = offset;
  m_base = MapViewOfFile(m_owner->Mapping(), m_owner->ViewAccess(), 0, offset, size);
  if (m_base == nullptr) {
    m_mapped = false;
    LONG code = LastError();
    RaiseMessage(code == ENOMEM ? kMsgVirtualMemoryFull : kMsgCannotMap, code);
  }
  // With size 0 the view covers the whole mapping, and m_size records the owner's mapping size.
  m_size = size != 0 ? size : m_owner->GetSize();
  m_end = m_offset + m_size;
}

// --- mapped file ------------------------------------------------------------------------

TMappedFile::TMappedFile(const TPath& path, DWORD flags, bool mapWhole, DWORD maximumSize) {
  // Checked before opening so a failure can tell whether this construction created the file. Only
  // a file created here is marked DeleteAtClose on the way out.
  bool existed = Exists(path, ExistsFile);
  try {
    m_file = MakeInHeap<TFile>(PickHeap());
    m_file->Open(path, flags);
    CreateMapping(mapWhole, maximumSize);
  } catch (...) {
    // Undone in reverse order: views first, since they use the mapping, then the mapping handle,
    // then the file object.
    m_views.Clear();
    if (m_mapping != nullptr) CloseHandle(m_mapping);
    m_mapping = nullptr;
    if (m_file != nullptr && !existed && m_file->IsOpen()) m_file->AddFlags(DeleteAtClose);
    DestroyFile();
    throw;
  }
}

TMappedFile::~TMappedFile() {
  // Views are unmapped before the mapping handle they came from is closed.
  m_views.Clear();
  if (m_mapping != nullptr) CloseHandle(m_mapping);
  m_mapping = nullptr;
  if (m_ownsFile) DestroyFile();
}

void TMappedFile::DestroyFile() {
  DestroyInHeap(m_file);
  m_file = nullptr;
}

void TMappedFile::CreateMapping(bool mapWhole, DWORD maximumSize) {
  if (!m_file->IsOpen()) RaiseMessage(kMsgCannotOpen, m_file->Path().Text(), LastError());
  DWORD flags = m_file->Flags();
  // A read-write open maps read and write, and a write-only open maps write with read-write pages.
  // Anything else is read-only.
  if (flags & OpenReadWrite) {
    m_protection = PAGE_READWRITE;
    m_viewAccess = FILE_MAP_READ | FILE_MAP_WRITE;
  } else if (flags & OpenWrite) {
    m_protection = PAGE_READWRITE;
    m_viewAccess = FILE_MAP_WRITE;
  } else {
    m_protection = PAGE_READONLY;
    m_viewAccess = FILE_MAP_READ;
  }
  // A maximumSize of 0 sizes the mapping to the file's current size. A larger size on a writable
  // mapping extends the file to that size.
  m_mapping = CreateFileMappingA(m_file->Handle(), nullptr, m_protection, 0, maximumSize, nullptr);
  if (m_mapping == nullptr) {
    LONG code = LastError();
    if (code == ENOMEM) RaiseMessage(kMsgVirtualMemoryFull, code);
    RaiseIfDiskFull(code, m_file->Path().Text());
    RaiseMessage(kMsgCannotMap, code);
  }
  m_mappingSize = maximumSize != 0 ? maximumSize : m_file->GetSize();
  m_initialSize = m_mappingSize;
  // The view starts at offset 0 with size 0, so it spans the whole mapping.
  if (mapWhole) AddView(0, 0);
}

TMappedView* TMappedFile::AddView(DWORD offset, DWORD size) {
  // The view is only listed after it maps. If MapView throws, the view is destroyed so m_views
  // never holds an unmapped view.
  TMappedView* view = MakeInHeap<TMappedView>(PickHeap(), this);
  try {
    view->MapView(offset, size);
  } catch (...) {
    DestroyInHeap(view);
    throw;
  }
  m_views.Append(view);
  return view;
}

void* TMappedFile::BaseAddress() const {
  auto* view = static_cast<TMappedView*>(m_views.First());
  return view != nullptr ? view->BaseAddress() : nullptr;
}

DWORD TMappedFile::ViewSize() const {
  auto* view = static_cast<TMappedView*>(m_views.First());
  return view != nullptr ? view->Size() : 0;
}
