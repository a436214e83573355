// Off-screen pictures of the running viewer, for the documentation and the tests: the frame
// at a fixed size, after the grid has rendered everything visible and every window has
// painted, optionally after a sequence of keys.
#pragma once

#include <string>
#include <vector>

class CWinApp;
class QImage;

struct ScreenshotOptions {
  std::string output;        // PNG file
  int width = 1024;          // the frame's client area
  int height = 768;
  std::vector<std::string> keys;  // Left, Right, Up, Down, Home, End, PageUp, PageDown,
                                  // Enter, Escape, Backspace, G, H
};

// Parses "--screenshot OUT [--size WxH] [--keys K1,K2,...]" out of the arguments; the
// others are left in `rest` (the program name first). Returns false with a message on a
// malformed option; `wanted` tells whether --screenshot was given.
bool ParseScreenshotOptions(int argc, char** argv, ScreenshotOptions* options, bool* wanted,
                            std::vector<char*>* rest, std::string* error);

// True when the name is one of the keys above.
bool IsScreenshotKey(const std::string& name);

// Runs the event loop until nothing is left to paint or render (or the limit passes).
void WaitUntilIdle(int limitMs = 600000);

// Sizes the main frame, waits, presses the keys (waiting after each) and grabs the frame.
QImage CaptureMainFrame(CWinApp& app, const ScreenshotOptions& options);

// The whole run of `pictavo --screenshot`: capture and save; 0 on success.
int RunScreenshot(CWinApp& app, const ScreenshotOptions& options);
