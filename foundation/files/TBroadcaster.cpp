#include "foundation/files/TBroadcaster.h"

int TListener::Compare(const TRootObject* other, TCompareArgument argument) const {
  const auto* listener = dynamic_cast<const TListener*>(other);
  if (listener == nullptr || listener->m_eventCode != m_eventCode) return 1;
  if (argument != 1 && listener->m_subject != m_subject) return 1;
  return 0;
}

void TListener::Attach(TEventValue, TEventValue) {}

void TListener::Notify(TEventValue, TEventValue, TEventValue, TEventValue, TBroadcaster*,
                       TEventValue) {}

void TBroadcaster::LockDeleter::operator()(CRITICAL_SECTION* section) const {
  DeleteCriticalSection(section);
  delete section;
}

TBroadcaster::TBroadcaster(const char* name, int sizeHint, bool withLock)
    : m_name(name), m_listeners(sizeHint, true) {
  if (withLock) {
    m_lock.reset(new CRITICAL_SECTION);
    InitializeCriticalSection(m_lock.get());
  }
}

TBroadcaster::~TBroadcaster() = default;

void TBroadcaster::Broadcast(LONG eventCode, TEventValue subject, TEventValue value1,
                             TEventValue value2, TEventValue value3, TEventValue value4) {
  CriticalSectionGuard guard(m_lock.get());

  // Listeners match on the event code alone. The match argument is passed to Compare here
  // instead of being stored in the table for the walk, so that broadcasts running at the
  // same time on a broadcaster without a lock only read the table.
  constexpr TCompareArgument kEventCodeOnly = 1;
  const TListener key(eventCode, 0);
  const DWORD bucket = key.Hash() % m_listeners.BucketCount();
  try {
    THashItem* item = m_listeners.BucketHead(bucket);
    while (item != nullptr && static_cast<DWORD>(item->BucketIndex()) == bucket) {
      auto* next = static_cast<THashItem*>(item->Next());
      auto* listener = static_cast<TListener*>(item);
      if (listener->Compare(&key, kEventCodeOnly) == 0 && listener->IsEnabled()) {
        listener->Notify(subject, value1, value2, value3, this, value4);
      }
      item = next;
    }
  } catch (...) {
    // A listener's failure is its own; whoever broadcast (a file being closed) carries on.
  }
}

namespace {

bool g_fileNotifierGone = false;

struct FileNotifierOwner {
  TBroadcaster notifier{"GlobalFileNotifier", 1, false};
  ~FileNotifierOwner() { g_fileNotifierGone = true; }
};

}  // namespace

TBroadcaster* GlobalFileNotifier() {
  if (g_fileNotifierGone) return nullptr;
  static FileNotifierOwner owner;
  return &owner.notifier;
}

namespace {
// Start-up: the notifier exists before anything can close a file.
const bool g_fileNotifierMade = (GlobalFileNotifier(), true);
}  // namespace
