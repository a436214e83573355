/*
 * Produces a picture of the program's main window from the command line. ParseScreenshotOptions
 * removes --screenshot, --size and --keys with their values, and leaves every other argument for
 * the program. CaptureMainFrame resizes the main window, waits until painting settles, feeds the
 * listed keys one by one to the active view, and then grabs the window as an image. RunScreenshot
 * writes that image to the requested file and returns the process exit code.
 */
#include "app/Screenshot.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include "platform/framework/FrameWnd.h"
#include "platform/framework/View.h"
#include "platform/framework/WinApp.h"

namespace {

// The key names accepted by --keys; the map is built on first use.
const std::map<std::string, int>& KeyTable() {
  static const std::map<std::string, int> keys = {
      {"Left", Qt::Key_Left},       {"Right", Qt::Key_Right},   {"Up", Qt::Key_Up},
      {"Down", Qt::Key_Down},       {"Home", Qt::Key_Home},     {"End", Qt::Key_End},
      {"PageUp", Qt::Key_PageUp},   {"PageDown", Qt::Key_PageDown},
      {"Enter", Qt::Key_Return},    {"Escape", Qt::Key_Escape}, {"Backspace", Qt::Key_Backspace},
      {"G", Qt::Key_G},             {"H", Qt::Key_H},
  };
  return keys;
}

bool ParseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find('x');
  // Rejects a size with no "x", with nothing before it, or with nothing after it.
  if (x == std::string::npos || x == 0 || x + 1 >= text.size()) {
    return false;
  }
  char* end = nullptr;
  const long w = std::strtol(text.c_str(), &end, 10);
  // The width must end exactly at the "x": "640x480" passes, "64ax480" does not.
  if (end != text.c_str() + x) {
    return false;
  }
  const long h = std::strtol(text.c_str() + x + 1, &end, 10);
  // Anything after the height is refused, and so is each side outside 64 to 16384: "800x600px" and
  // "32x32" both fail.
  if (*end != '\0' || w < 64 || h < 64 || w > 16384 || h > 16384) {
    return false;
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

void PressKey(QWidget* target, int key) {
  const Qt::KeyboardModifiers mods = Qt::NoModifier;
  // Press and release are both delivered at once to the target, bypassing the event queue.
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QCoreApplication::sendEvent(target, &release);
}

}  // namespace

bool IsScreenshotKey(const std::string& name) {
  return KeyTable().count(name) != 0;
}

bool ParseScreenshotOptions(int argc, char** argv, ScreenshotOptions* options, bool* wanted,
                            std::vector<char*>* rest, std::string* error) {
  *wanted = false;
  rest->clear();
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // argv[0] is never taken as an option. An option's value is consumed even when it starts with
    // "--". A repeated option overrides the earlier one, and --keys replaces the whole list.
    if (i > 0 && (arg == "--screenshot" || arg == "--size" || arg == "--keys")) {
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        *error = arg + " needs a value";
        return false;
      }
      const std::string value = argv[++i];
      if (arg == "--screenshot") {
        *wanted = true;
        options->output = value;
      } else if (arg == "--size") {
        if (!ParseSize(value, &options->width, &options->height)) {
          *error = "--size takes WIDTHxHEIGHT (64 to 16384 each), not '" + value + "'";
          return false;
        }
      } else {
        options->keys.clear();
        size_t start = 0;
        // Empty pieces are skipped: "Left,,Right," gives Left and Right; the trailing comma yields
        // an empty piece, and the loop then ends.
        while (start <= value.size()) {
          const size_t comma = value.find(',', start);
          const std::string key =
              value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
          if (!key.empty()) {
            if (!IsScreenshotKey(key)) {
              *error = "unknown key '" + key + "'";
              return false;
            }
            options->keys.push_back(key);
          }
          if (comma == std::string::npos) {
            break;
          }
          start = comma + 1;
        }
      }
      continue;
    }
    rest->push_back(argv[i]);
  }
  // A value of "" for --screenshot turns the request on but is refused here.
  if (*wanted && options->output.empty()) {
    *error = "--screenshot needs a file name";
    return false;
  }
  return true;
}

void WaitUntilIdle(int limitMs) {
  QDeadlineTimer deadline(limitMs);
  // Quiet means: several rounds of the event loop in a row found nothing to paint.
  int quietRounds = 0;
  // Three rounds in a row with no paint pending count as idle; any pending paint starts the count
  // over, and the deadline caps the total wait.
  while (quietRounds < 3 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (CWinApp* app = AfxGetApp()) {
      app->OnIdle(0);
    }
    quietRounds = AfxAnyPaintPending() ? 0 : quietRounds + 1;
  }
}

QImage CaptureMainFrame(CWinApp& app, const ScreenshotOptions& options) {
  auto* frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
  // With no frame or frame widget a null image is returned, which RunScreenshot reports as an
  // error.
  if (!frame || !frame->GetWidget()) {
    return QImage();
  }
  QWidget* widget = frame->GetWidget();
  widget->showNormal();
  widget->resize(options.width, options.height);
  frame->RecalcLayout();
  WaitUntilIdle();
  for (const std::string& key : options.keys) {
    CView* view = frame->GetActiveView();
    // Keys go to the active view's client widget, or to the frame's widget when there is none.
    QWidget* target = view && view->GetClientWidget() ? view->GetClientWidget() : widget;
    PressKey(target, KeyTable().at(key));
    WaitUntilIdle();
    // If a key leaves the application without a main window, the capture stops with a null image.
    if (!app.m_pMainWnd) {
      return QImage();
    }
  }
  // Control bars are updated before the grab, so the toolbar shows the state left by the last key.
  frame->UpdateControlBars();
  WaitUntilIdle();
  return widget->grab().toImage();
}

int RunScreenshot(CWinApp& app, const ScreenshotOptions& options) {
  const QImage picture = CaptureMainFrame(app, options);
  if (picture.isNull()) {
    std::fprintf(stderr, "pictavo: no window to capture\n");
    return 1;
  }
  // PNG unless the name asks for an uncompressed form: a measurement of what the program
  // does should not time the compression of its picture.
  const QString output = QString::fromLocal8Bit(options.output.c_str());
  const QString suffix = QFileInfo(output).suffix().toLower();
  // Only "ppm" and "bmp", in any case, are kept; any other suffix, ".jpg" for example, gets PNG
  // data under the given name.
  const QByteArray format = suffix == "ppm" || suffix == "bmp" ? suffix.toLatin1() : QByteArray("PNG");
  if (!picture.save(output, format.constData())) {
    std::fprintf(stderr, "pictavo: cannot write %s\n", options.output.c_str());
    return 1;
  }
  return 0;
}
