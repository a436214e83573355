// Things that are not regular files, made under a TempFolder for tests that must refuse
// them: a named pipe, a folder, a socket, links to a pipe and to a folder, and a device.
// BlocksOn runs work that may wrongly wait on one of the pipes and frees it if it does, so
// that a fault shows as a failed test instead of a hung one.
#pragma once

#include "support/TempFolder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct NonRegularFile {
  const char* kind;
  std::string path;
};

// Makes them under the folder `base`, each with the name `name` in a sub-folder of its own
// named after its kind ("fifo/<name>", ...), so that a test can point any code that looks
// for a fixed name at each of them.
inline std::vector<NonRegularFile> MakeNonRegularFiles(const std::string& base,
                                                       const std::string& name) {
  const char* kinds[] = {"fifo", "folder", "socket", "link-to-fifo", "link-to-folder",
                         "link-to-device"};
  std::vector<NonRegularFile> out;
  for (const char* kind : kinds) {
    mkdir((base + "/" + kind).c_str(), 0755);
    out.push_back({kind, base + "/" + kind + "/" + name});
  }
  mkfifo(out[0].path.c_str(), 0644);
  mkdir(out[1].path.c_str(), 0755);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, out[2].path.c_str(), sizeof address.sun_path - 1);
  if (s >= 0) {
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      // the test sees a missing socket as a missing file, which it refuses too
    }
    close(s);
  }
  if (symlink(out[0].path.c_str(), out[3].path.c_str()) != 0 ||
      symlink(out[1].path.c_str(), out[4].path.c_str()) != 0 ||
      symlink("/dev/zero", out[5].path.c_str()) != 0) {
    // as above
  }
  return out;
}

inline std::vector<NonRegularFile> MakeNonRegularFiles(const TempFolder& folder,
                                                       const std::string& name) {
  return MakeNonRegularFiles(folder.Path(), name);
}

// Runs `work` on the calling thread; if it has not finished after a long while it is taken
// to be waiting on one of `pipes`, which are then opened and closed again from another
// thread until it goes on. Returns whether it finished without that help.
inline bool FinishesWithoutHelp(const std::function<void()>& work,
                                const std::vector<std::string>& pipes) {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  bool helped = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> guard(lock);
    if (changed.wait_for(guard, std::chrono::seconds(20), [&] { return done; })) return;
    helped = true;
    while (!done) {
      guard.unlock();
      for (const std::string& pipe : pipes) {
        int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // a writer, then end of data
        if (fd >= 0) close(fd);
      }
      guard.lock();
      changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return done; });
    }
  });
  work();
  {
    std::lock_guard<std::mutex> guard(lock);
    done = true;
  }
  changed.notify_all();
  watchdog.join();
  return !helped;
}
