/*
 * Watches one folder through a kernel change notification whose descriptor a QSocketNotifier reads
 * on the event loop. Each signal rearms the notification and starts a single-shot settle timer,
 * and the timer's timeout calls the owner's callback. Watch replaces any earlier watch through
 * Stop, which also forgets the folder and the stamps. TakeRewritten keeps the size and nanosecond
 * modification time of each file from one call to the next.
 */
#include "app/FolderWatch.h"

#include <sys/stat.h>

#include <QSocketNotifier>
#include <QTimer>

#include "platform/kernel/ChangeNotification.h"

namespace {

constexpr DWORD kWhatTheGridShows = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                    FILE_NOTIFY_CHANGE_LAST_WRITE;

}  // namespace

CFolderWatch::CFolderWatch(std::function<void()> changed)
    : m_changed(std::move(changed)), m_handle(INVALID_HANDLE_VALUE), m_settle(new QTimer) {
  m_settle->setSingleShot(true);
  m_settle->setInterval(kSettleMs);
  QObject::connect(m_settle.get(), &QTimer::timeout, [this] {
    if (m_changed) m_changed();
  });
}

CFolderWatch::~CFolderWatch() {
  Stop();
}

void CFolderWatch::Stop() {
  m_settle->stop();
  m_notifier.reset();
  if (m_handle != INVALID_HANDLE_VALUE) {
    FindCloseChangeNotification(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }
  m_folder.clear();
  m_stamps.clear();
}

void CFolderWatch::Watch(const std::string& folder, const std::vector<std::string>& files) {
  // An unchanged folder with a live handle, or an empty name again, is a no-op; a folder whose
  // notification failed earlier is tried again.
  if (folder == m_folder && (folder.empty() || m_handle != INVALID_HANDLE_VALUE)) {
    return;
  }
  Stop();
  if (folder.empty()) return;
  m_folder = folder;
  // Takes the first stamps now, so the next TakeRewritten has something to compare against.
  TakeRewritten(files);
  m_handle = FindFirstChangeNotificationA(folder.c_str(), FALSE, kWhatTheGridShows);
  if (m_handle == INVALID_HANDLE_VALUE) return;
  m_notifier = std::make_unique<QSocketNotifier>(GetChangeNotificationDescriptor(m_handle),
                                                 QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnSignal(); });
}

void CFolderWatch::OnSignal() {
  // Cleared before the owner looks, so that a change made while it looks signals again.
  FindNextChangeNotification(m_handle);
  // A running timer is not restarted, so the callback comes kSettleMs after the first signal of a
  // burst.
  if (!m_settle->isActive()) m_settle->start();
}

std::vector<std::string> CFolderWatch::TakeRewritten(const std::vector<std::string>& files) {
  std::map<std::string, Stamp> stamps;
  std::vector<std::string> rewritten;
  for (const std::string& file : files) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) continue;
    const Stamp stamp{static_cast<long long>(info.st_size),
                      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
    const auto before = m_stamps.find(file);
    if (before != m_stamps.end() && before->second != stamp) rewritten.push_back(file);
    stamps.emplace(file, stamp);
  }
  m_stamps = std::move(stamps);
  return rewritten;
}
