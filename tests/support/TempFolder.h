// A folder under /tmp made for one test and removed with everything in it afterwards.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/pictavo-test-XXXXXX";
    if (mkdtemp(name) != nullptr) m_path = name;
    chmod(m_path.c_str(), 0755);
  }
  ~TempFolder() { RemoveAll(m_path); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  // Writes `bytes` bytes ('x') into a new file; names may hold sub-folders that exist.
  void File(const std::string& name, std::size_t bytes = 0) const {
    int fd = open((*this / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::string content(bytes, 'x');
    if (fd >= 0) {
      if (!content.empty() && write(fd, content.data(), content.size()) < 0) {
        // the test's own checks will notice the missing bytes
      }
      close(fd);
    }
  }
  void Folder(const std::string& name, mode_t mode = 0755) const {
    mkdir((*this / name).c_str(), mode);
    chmod((*this / name).c_str(), mode);
  }

 private:
  static void RemoveAll(const std::string& path) {
    if (path.empty()) return;
    chmod(path.c_str(), 0755);
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string child = path + "/" + name;
        struct stat info {};
        if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
          RemoveAll(child);
        } else {
          unlink(child.c_str());
        }
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  }

  std::string m_path;
};

// Runs `work` in a child process without the privileges of the super-user (who may read any
// folder), so that folders without read permission behave as they do for an ordinary user.
// Returns what `work` returned, or "child failed".
inline std::string RunUnprivileged(const std::function<std::string()>& work) {
  if (geteuid() != 0) return work();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "child failed";
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::string result = "child failed";
    if (setgid(65534) == 0 && setuid(65534) == 0) result = work();
    ssize_t written = write(pipeEnds[1], result.data(), result.size());
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child failed";
}
