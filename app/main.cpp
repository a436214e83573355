// The viewer: pictavo [FOLDER], or off-screen pictures of it with --screenshot.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/PictavoApp.h"
#include "app/Screenshot.h"
#include "foundation/memory/NewHeap.h"
#include "platform/framework/MessageBox.h"

// The heaps are this program's allocator; it runs several threads.
static const bool g_newHeapDeclared = (INIT_NEWHEAP(1), true);

CPictavoApp theApp;

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Without any display Qt stops with a platform-plugin error that tells a newcomer nothing.
bool HasDisplay() {
  return IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  ScreenshotOptions options;
  bool screenshot = false;
  std::vector<char*> rest;
  std::string error;
  if (!ParseScreenshotOptions(argc, argv, &options, &screenshot, &rest, &error)) {
    std::fprintf(stderr, "pictavo: %s\n"
                         "usage: pictavo [FOLDER]\n"
                         "       pictavo --screenshot OUT.png [--size WxH] [--keys K1,K2,...] "
                         "[FOLDER]\n",
                 error.c_str());
    return 2;
  }
  int restCount = static_cast<int>(rest.size());
  rest.push_back(nullptr);
  if (!screenshot) {
    if (!HasDisplay()) {
      std::fprintf(stderr, "pictavo: no display to open a window on (DISPLAY and WAYLAND_DISPLAY "
                           "are unset): start it in a desktop session, under xvfb-run, or use "
                           "--screenshot OUT.png for a picture of the window\n");
      return 2;
    }
    return AfxWinMain(restCount, rest.data());
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Nobody is there to answer a message box: its text goes to the error stream.
  AfxSetMessageBoxHandler([](const std::string& text, UINT) {
    std::fprintf(stderr, "pictavo: %s\n", text.c_str());
    return IDOK;
  });
  return AfxWinMain(restCount, rest.data(),
                    [&options](CWinApp& app) { return RunScreenshot(app, options); });
}
