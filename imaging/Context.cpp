/*
 * Gives each calling thread one ZorvexContext, stored in a thread-local index and listed in a
 * registry that deletes every listed context when it is destroyed. FetchContext uses a registry
 * installed by a test in place of the process one. Operation frames count nesting on the context,
 * so only the outermost frame resets the filled rows and reaches the progress hook. The flat
 * functions at the end read or set fields of the calling thread's context.
 */
#include "imaging/Context.h"

#include "imaging/ZorvexTesting.h"
#include "platform/kernel/ThreadLocal.h"

#include <atomic>
#include <new>

namespace zorvex {

// TlsAlloc returns TLS_OUT_OF_INDEXES, equal to kNoIndex, on failure; the registry still exists,
// but Fetch then returns null.
ContextRegistry::ContextRegistry() : index_(TlsAlloc()) {
  InitializeCriticalSection(&lock_);
}

// The index is freed and set to kNoIndex first, so any later Fetch returns null instead of making
// contexts the list would never release.
ContextRegistry::~ContextRegistry() {
  if (index_ != kNoIndex) {
    TlsFree(index_);
    index_ = kNoIndex;
  }
  EnterCriticalSection(&lock_);
  while (head_ != nullptr) {
    Node* node = head_;
    head_ = node->next;
    delete node->context;
    delete node;
  }
  LeaveCriticalSection(&lock_);
  DeleteCriticalSection(&lock_);
}

ZorvexContext* ContextRegistry::Fetch() {
  if (index_ == kNoIndex) {
    return nullptr;
  }
  if (auto* existing = static_cast<ZorvexContext*>(TlsGetValue(index_))) {
    return existing;
  }
  auto* context = new (std::nothrow) ZorvexContext;
  if (context == nullptr) {
    TlsSetValue(index_, nullptr);
    return nullptr;
  }
  if (!TlsSetValue(index_, context)) {
    // The thread cannot keep a context; the next call tries again.
    delete context;
    return nullptr;
  }
  auto* node = new (std::nothrow) Node{context, nullptr};
  if (node == nullptr) {
    // Without a node the registry could not release the context at exit; give it up now.
    TlsSetValue(index_, nullptr);
    delete context;
    return nullptr;
  }
  // Only the list is shared between threads; the context and its thread-local value belong to the
  // calling thread.
  EnterCriticalSection(&lock_);
  node->next = head_;
  head_ = node;
  LeaveCriticalSection(&lock_);
  return context;
}

// Counts every context made through this registry, since nothing leaves the list before the
// destructor.
std::size_t ContextRegistry::ContextCount() {
  EnterCriticalSection(&lock_);
  std::size_t count = 0;
  for (Node* node = head_; node != nullptr; node = node->next) ++count;
  LeaveCriticalSection(&lock_);
  return count;
}

namespace {

// Made on first use, before any caller can reach the library, and destroyed with the other
// static objects at exit.
ContextRegistry& ProcessRegistry() {
  static ContextRegistry registry;
  return registry;
}

// Set by ZorvexTestUseRegistry; when not null, FetchContext fetches from it instead of the process
// registry.
std::atomic<ContextRegistry*> g_registryOverride{nullptr};

}  // namespace

ZorvexContext* FetchContext() {
  if (ContextRegistry* chosen = g_registryOverride.load(std::memory_order_acquire)) {
    return chosen->Fetch();
  }
  return ProcessRegistry().Fetch();
}

// Example: an entry point at nesting 1 that calls a converter at nesting 2 reaches the hook only
// from its own calls. A hook return of 0 makes this return true.
bool ZorvexReportProgress(std::int32_t done, std::int32_t total) {
  ZorvexContext* context = FetchContext();
  if (context == nullptr || context->nesting != 1 || context->progressHook == nullptr) {
    return false;
  }
  return context->progressHook(done, total, context->progressUser) == 0;
}

Operation::Operation() : Operation(FetchContext()) {}

// Only the first frame on a thread resets the rows to 0..INT32_MAX; nested frames keep what the
// outer operation has recorded.
Operation::Operation(ZorvexContext* context) : context_(context) {
  if (context_ != nullptr && ++context_->nesting == 1) {
    context_->filledTop = 0;
    context_->filledBottom = INT32_MAX;
  }
}

Operation::~Operation() {
  if (context_ != nullptr) --context_->nesting;
}

// The status is changed only when the hook asks to stop.
bool Operation::StopRequested(std::int32_t done, std::int32_t total) {
  if (!ZorvexReportProgress(done, total)) {
    return false;
  }
  status = ZorvexStatusStopped;
  return true;
}

void Operation::SetFilledRows(std::int32_t top, std::int32_t bottom) {
  if (context_ != nullptr && context_->nesting == 1) {
    context_->filledTop = top;
    context_->filledBottom = bottom;
  }
}

namespace {
// -1 means no refusal is pending; n of 0 or more lets n allocations pass and refuses the next, on
// this thread only.
thread_local std::int32_t t_allocationsBeforeRefusal = -1;
}  // namespace

// Example: after ZorvexTestRefuseAllocation(1), the first call returns false, the second returns
// true, and the counter then sits at -1, so later calls return false.
bool AllocationRefusedForTesting() {
  if (t_allocationsBeforeRefusal < 0) return false;
  return t_allocationsBeforeRefusal-- == 0;
}

}  // namespace zorvex

// Without a context, reports 0..INT32_MAX, the same range a fresh frame sets; a null pointer skips
// that value.
extern "C" void ZorvexGetLastFilledRows(std::int32_t* top, std::int32_t* bottom) {
  ZorvexContext* context = zorvex::FetchContext();
  if (top != nullptr) *top = context == nullptr ? 0 : context->filledTop;
  if (bottom != nullptr) *bottom = context == nullptr ? INT32_MAX : context->filledBottom;
}

extern "C" ZorvexStatus ZorvexGetLastStatus(void) {
  ZorvexContext* context = zorvex::FetchContext();
  return context == nullptr ? ZorvexStatusNoContext : context->lastStatus;
}

// Ignored when the thread has no context.
void ZorvexTestSetProgressHook(ZorvexProgressHook hook, std::uint32_t user) {
  if (ZorvexContext* context = zorvex::FetchContext()) {
    context->progressHook = hook;
    context->progressUser = user;
  }
}

std::int32_t ZorvexTestNesting() {
  ZorvexContext* context = zorvex::FetchContext();
  return context == nullptr ? -1 : context->nesting;
}

// Returns the previous override so that a test can put it back; null returns to the process
// registry.
zorvex::ContextRegistry* ZorvexTestUseRegistry(zorvex::ContextRegistry* registry) {
  return zorvex::g_registryOverride.exchange(registry, std::memory_order_acq_rel);
}

void ZorvexTestRefuseAllocation(std::int32_t skipped) {
  zorvex::t_allocationsBeforeRefusal = skipped;
}
