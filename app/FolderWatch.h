// Keeps an eye on the folder the grid shows: another program adding, removing, renaming or
// rewriting something there calls back on the user-interface thread, and the stamps of the
// pictures tell which ones were rewritten.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/Types.h"

class QSocketNotifier;
class QTimer;

class CFolderWatch {
 public:
  // A burst of changes (a program copying many files) is taken as one, after this pause.
  static constexpr int kSettleMs = 100;

  explicit CFolderWatch(std::function<void()> changed);
  ~CFolderWatch();
  CFolderWatch(const CFolderWatch&) = delete;
  CFolderWatch& operator=(const CFolderWatch&) = delete;

  // Watches `folder` from now on, taking the stamps of `files`, its pictures (nothing when it
  // is already the one watched); an empty name, or a folder that cannot be watched, watches
  // nothing.
  void Watch(const std::string& folder, const std::vector<std::string>& files);
  const std::string& Folder() const { return m_folder; }

  // The pictures among `files` whose size or modification time differ from those last taken.
  std::vector<std::string> TakeRewritten(const std::vector<std::string>& files);

 private:
  struct Stamp {
    long long size;
    long long modified;  // nanoseconds
    bool operator!=(const Stamp& other) const {
      return size != other.size || modified != other.modified;
    }
  };
  void Stop();
  void OnSignal();

  std::function<void()> m_changed;
  std::string m_folder;
  HANDLE m_handle;
  std::unique_ptr<QSocketNotifier> m_notifier;
  std::unique_ptr<QTimer> m_settle;
  std::map<std::string, Stamp> m_stamps;
};
