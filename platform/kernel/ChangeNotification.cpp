#include "platform/kernel/ChangeNotification.h"

#include "platform/kernel/ThreadLocal.h"
#include "platform/kernel/Waitable.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

// Events that concern the folder itself, whatever was asked for: after them there is
// nothing left to watch, and the owner should look.
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW;
constexpr std::uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kWriteEvents = IN_MODIFY | IN_CLOSE_WRITE;

std::uint32_t WatchMask(DWORD filter) {
  std::uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (filter & (FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME)) mask |= kNameEvents;
  if (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) mask |= kWriteEvents;
  if (filter & FILE_NOTIFY_CHANGE_ATTRIBUTES) mask |= IN_ATTRIB;
  return mask;
}

// Whether one event is of a kind the filter asked for: inotify reports names of files and
// folders alike, told apart by IN_ISDIR.
bool Wanted(std::uint32_t event, DWORD filter) {
  if (event & kFolderGone) return true;
  const bool folder = (event & IN_ISDIR) != 0;
  if (event & kNameEvents) {
    return (filter & (folder ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
  }
  if (event & kWriteEvents) {
    return !folder && (filter & (FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE)) != 0;
  }
  return (event & IN_ATTRIB) != 0 && (filter & FILE_NOTIFY_CHANGE_ATTRIBUTES) != 0;
}

class ChangeState : public kernel_wait::WaitState {
 public:
  ChangeState(int inotify, int ready, int stop, DWORD filter)
      : m_inotify(inotify), m_ready(ready), m_stop(stop), m_filter(filter) {
    m_thread = std::thread([this] { Listen(); });
  }
  ~ChangeState() override {
    const std::uint64_t one = 1;
    if (write(m_stop, &one, sizeof one) != sizeof one) {
      // An eventfd write fails only at its counter's limit, and then it is readable anyway.
    }
    m_thread.join();
    close(m_inotify);
    close(m_ready);
    close(m_stop);
  }
  ChangeState(const ChangeState&) = delete;
  ChangeState& operator=(const ChangeState&) = delete;

  // Both with the wait lock held. The signal is not consumed by a wait: only
  // FindNextChangeNotification clears it.
  bool IsSignaled() const override { return m_signaled; }
  // Changes made before this call are forgotten with the signal: the owner is about to
  // look at the folder anyway.
  void Clear() {
    TakeEvents();
    m_signaled = false;
    std::uint64_t count = 0;
    if (read(m_ready, &count, sizeof count) < 0) {
      // Not readable: it was not signalled.
    }
  }
  int Descriptor() const { return m_ready; }

 private:
  void Listen() {
    for (;;) {
      pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
      // Events are read under the lock, so none read here can be older than a Clear.
      std::lock_guard<std::mutex> guard(kernel_wait::Lock());
      if (TakeEvents() && !m_signaled) {
        m_signaled = true;
        const std::uint64_t one = 1;
        if (write(m_ready, &one, sizeof one) != sizeof one) {
          // See the destructor.
        }
        kernel_wait::Changed();
      }
    }
  }
  // Reads every queued event; true when one of them is wanted.
  bool TakeEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool wanted = false;
    ssize_t got;
    while ((got = read(m_inotify, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        wanted = wanted || Wanted(event->mask, m_filter);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return wanted;
  }

  const int m_inotify;
  const int m_ready;
  const int m_stop;
  const DWORD m_filter;
  bool m_signaled = false;  // under the wait lock
  std::thread m_thread;
};

HANDLE Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE FindFirstChangeNotificationA(const char* folder, BOOL watchSubtree, DWORD filter) {
  if (folder == nullptr || watchSubtree != FALSE || (filter & 0x1F) == 0) return Fail(EINVAL);
  struct stat info {};
  if (stat(folder, &info) != 0) return Fail(errno);
  if (!S_ISDIR(info.st_mode)) return Fail(ENOTDIR);
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return Fail(errno);
  if (inotify_add_watch(inotify, folder, WatchMask(filter)) < 0) {
    const int error = errno;
    close(inotify);
    return Fail(error);
  }
  const int ready = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int stop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (ready < 0 || stop < 0) {
    const int error = errno;
    close(inotify);
    if (ready >= 0) close(ready);
    if (stop >= 0) close(stop);
    return Fail(error);
  }
  auto state = std::make_shared<ChangeState>(inotify, ready, stop, filter);
  return RegisterKernelObject(new kernel_wait::WaitableHandle(std::move(state)));
}

BOOL FindNextChangeNotification(HANDLE handle) {
  auto state = kernel_wait::Find<ChangeState>(handle);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(kernel_wait::Lock());
  state->Clear();
  return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE handle) {
  if (!kernel_wait::Find<ChangeState>(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

int GetChangeNotificationDescriptor(HANDLE handle) {
  auto state = kernel_wait::Find<ChangeState>(handle);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  return state->Descriptor();
}
