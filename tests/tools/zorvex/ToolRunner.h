// Runs the built zorvex tool and reads what it writes, for the tool's tests.
#pragma once

#include <png.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Declared here so that the spawned tool inherits the test's environment.
extern char** environ;

namespace tooltest {

// The tool sits beside the test program in the build tree: tests/tools_tests and
// tools/zorvex/zorvex.
inline std::string ToolPath() {
  // Resolves the running test binary through /proc, which is Linux-specific; two folders up is the
  // build root, so build/tests/tools_tests gives build/tools/zorvex/zorvex.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tools" / "zorvex" / "zorvex").string();
}

// If the tool could not be started, exitCode stays -1 and signal stays 0; if a signal ended it,
// exitCode stays -1 and signal holds that signal.
struct Run {
  int exitCode = -1;   // -1: killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// A missing or unreadable file gives an empty string rather than an error.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Any other tool of the build tree, by its path under tools/.
inline std::string BuiltToolPath(const std::string& underTools) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tools" / underTools).string();
}

// Runs `tool`; a run that lasts beyond timeoutSeconds (0: no limit) is killed and reports
// SIGKILL.
inline Run RunProgram(const std::string& tool, const std::vector<std::string>& args,
                      const std::string& scratchDir, int timeoutSeconds = 0) {
  // Output goes to files rather than pipes, so a child that writes a lot cannot block on a full
  // pipe while the parent waits; O_TRUNC empties both files at the start of each run.
  const std::string outPath = scratchDir + "/stdout.txt";
  const std::string errPath = scratchDir + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run run;
  pid_t pid = 0;
  // If the spawn fails, the child never ran: the returned Run has exitCode -1, signal 0 and only
  // this message.
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    run.err = "could not start " + tool;
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (timeoutSeconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // Polls every 10 ms without blocking; once past the deadline the child is sent SIGKILL and
    // reaped with a blocking wait, so its status reports SIGKILL.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else {
    waitpid(pid, &status, 0);
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  // Read only after the child has been reaped, so both files are complete.
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  return run;
}

inline Run RunTool(const std::vector<std::string>& args, const std::string& scratchDir,
                   int timeoutSeconds = 0) {
  return RunProgram(ToolPath(), args, scratchDir, timeoutSeconds);
}

// Pixels are stored row by row, with channels bytes per pixel and no padding.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> bytes;
};

// Binary PPM or PGM as the tool writes them.
inline bool ReadPnm(const std::string& path, Image* image) {
  const std::string data = Slurp(path);
  std::istringstream in(data);
  std::string magic;
  int maxValue = 0;
  in >> magic >> image->width >> image->height >> maxValue;
  if ((magic != "P6" && magic != "P5") || maxValue != 255) return false;
  // Skips the single whitespace byte after the maximum value, where the binary pixel data begins.
  in.get();
  image->channels = magic == "P6" ? 3 : 1;
  const std::size_t size = static_cast<std::size_t>(image->width) * image->height * image->channels;
  const std::size_t start = static_cast<std::size_t>(in.tellg());
  // The remaining bytes must equal width × height × channels exactly; for example, a 2 × 2 P6
  // needs 12 bytes.
  if (data.size() - start != size) return false;
  image->bytes.assign(data.begin() + static_cast<std::ptrdiff_t>(start), data.end());
  return true;
}

// Any PNG as 8-bit red, green, blue, alpha.
inline bool ReadPngRgba(const std::string& path, Image* image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // Set after begin_read and before PNG_IMAGE_SIZE, because that size depends on the format and
  // RGBA gives four bytes per pixel.
  png.format = PNG_FORMAT_RGBA;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->channels = 4;
  image->bytes.resize(PNG_IMAGE_SIZE(png));
  // A row stride of 0 asks for tightly packed rows; on failure the png_image is freed explicitly
  // before returning.
  if (!png_image_finish_read(&png, nullptr, image->bytes.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}

}  // namespace tooltest
