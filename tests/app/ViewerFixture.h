// The real viewer, off-screen, on folders the tests make: pictures written as 24-bit BMP
// files, subfolders, and files that are not pictures.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include "app/Globals.h"
#include "app/MainFrm.h"
#include "app/PictavoApp.h"
#include "app/PictavoDoc.h"
#include "app/PictavoView.h"
#include "app/Resource.h"
#include "app/SharedThumbnails.h"
#include "foundation/text/TNarrowString.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/QtTestApp.h"

// A 24-bit bottom-up BMP with the colour of each pixel, top row first.
inline void WritePatternBmp(const std::string& path, int width, int height,
                            const std::function<QRgb(int, int)>& colour) {
  const int stride = (width * 3 + 3) / 4 * 4;
  const std::uint32_t imageSize = static_cast<std::uint32_t>(stride) * height;
  std::vector<std::uint8_t> out(54 + imageSize, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  out[26] = 1;
  out[28] = 24;
  put32(34, imageSize);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const QRgb c = colour(x, height - 1 - y);
      std::uint8_t* p = out.data() + 54 + static_cast<std::size_t>(y) * stride + x * 3;
      p[0] = static_cast<std::uint8_t>(qBlue(c));
      p[1] = static_cast<std::uint8_t>(qGreen(c));
      p[2] = static_cast<std::uint8_t>(qRed(c));
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

// A 24-bit BMP of one colour.
inline void WriteBmp(const std::string& path, int width, int height, QRgb colour) {
  WritePatternBmp(path, width, height, [colour](int, int) { return colour; });
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    char pattern[] = "/tmp/pictavo-view-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    folder = dir;
    // The shared thumbnail cache of each test is its own, never the user's.
    char cachePattern[] = "/tmp/pictavo-cache-XXXXXX";
    ASSERT_NE(mkdtemp(cachePattern), nullptr);
    cacheHome = cachePattern;
    setenv("XDG_CACHE_HOME", cacheHome.c_str(), 1);
    AfxSetMessageBoxHandler([this](const std::string& text, UINT) {
      messages.push_back(text);
      return IDOK;
    });
  }
  void TearDown() override {
    if (app) {
      if (app->m_pMainWnd) {
        app->m_pMainWnd->OnClose();
      }
      app->ExitInstance();
      app.reset();
    }
    AfxSetMessageBoxHandler({});
    // The viewer turned the shared cache on for the whole process.
    SetSharedThumbnailsEnabled(false);
    PumpEvents();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::remove_all(cacheHome, ignored);
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }
  void Picture(const std::string& name, int w = 40, int h = 30, QRgb colour = qRgb(0, 0, 255)) {
    WriteBmp(Path(name), w, h, colour);
  }
  void Folder(const std::string& name) { ::mkdir(Path(name).c_str(), 0755); }

  // Starts the viewer on the folder with a view client area of w x h.
  void Start(int w = 400, int h = 300, const std::string& start = "") {
    app = std::make_unique<CPictavoApp>();
    app->SetCommandLine({"pictavo", start.empty() ? folder : start});
    ASSERT_TRUE(app->InitInstance());
    frame = g_pMainFrame;
    view = g_pView;
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(view, nullptr);
    doc = view->GetDocument();
    ASSERT_NE(doc, nullptr);
    // Tests count paints: each paint gets the thumbnail whose turn it is, however loaded
    // the machine is.
    view->SetThumbnailWait(10000);
    frame->ShowWindow(SW_SHOWNORMAL);
    Resize(w, h);
  }
  void Resize(int w, int h) {
    frame->SetViewClientSize(w, h);
    PumpEvents();
  }
  // Paints whatever is pending, once.
  void PaintOnce() { view->UpdateWindow(); }
  // Paints until the grid has rendered everything visible.
  void PaintAll() {
    for (int i = 0; i < 1000 && view->HasPendingPaint(); ++i) {
      view->UpdateWindow();
    }
  }
  void Key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, qtKey, mods);
    QCoreApplication::sendEvent(view->GetClientWidget(), &press);
  }
  void Click(int x, int y) {
    QWidget* client = view->GetClientWidget();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), client->mapToGlobal(QPointF(x, y)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(client, &press);
  }
  QRgb Pixel(int x, int y) const { return view->GetSurface().pixel(x, y) & 0xFFFFFF; }
  std::string EntryName(int i) const {
    return std::string(TNarrowString(doc->GetEntry(i).GetName(true)).View());
  }
  std::string EntryText(int i) const {
    return std::string(TNarrowString(doc->GetEntry(i).Text()).View());
  }

  std::string folder;
  std::string cacheHome;
  std::vector<std::string> messages;
  std::unique_ptr<CPictavoApp> app;
  CMainFrame* frame = nullptr;
  CPictavoView* view = nullptr;
  CPictavoDoc* doc = nullptr;
};

constexpr QRgb kBackgroundRgb = 0xE1E1DC;  // RGB(225, 225, 220)
constexpr QRgb kSelectedRgb = 0xFF0000;
constexpr QRgb kFrameRgb = 0xD2D2D2;
