// links: pictavo_app JPEG::JPEG
// Scrolling a large picture in picture mode, the real view off-screen: one wheel notch (the
// event through the scroll area, the view's repaint of what it uncovers, Qt's repaint of the
// window) against a repaint of the whole window, on a 20-megapixel photograph and a
// 30000 x 4000 panorama at 1:1 in a 1280 x 800 window.
//
// The photograph is the 20-megapixel baseline JPEG of $PICTAVO_PHOTOS/jpeg when that folder
// exists, else a synthetic 6028 x 3391 picture; the panorama is always synthetic. Each
// notch alternates direction in runs, so the view stays inside the picture. The target is
// 16 ms per notch.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

#include <jpeglib.h>

#include "app/Globals.h"
#include "app/MainFrm.h"
#include "app/PictavoApp.h"
#include "app/PictavoDoc.h"
#include "app/PictavoView.h"

namespace {

namespace fs = std::filesystem;

bool EncodeJpeg(const std::string& path, int width, int height) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
  std::uint32_t noise = 7;
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      row[x * 3] = static_cast<JSAMPLE>(x * 255 / width + ((noise >> 16) & 7));
      row[x * 3 + 1] = static_cast<JSAMPLE>(y * 255 / height + ((noise >> 19) & 7));
      row[x * 3 + 2] = static_cast<JSAMPLE>(((x / 97 + y / 53) & 1) * 90 + ((noise >> 22) & 15));
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
  return true;
}

struct Viewer {
  std::string folder;
  std::unique_ptr<CPictavoApp> app;
  CPictavoView* view = nullptr;

  ~Viewer() {
    if (app) {
      if (app->m_pMainWnd) app->m_pMainWnd->OnClose();
      app->ExitInstance();
    }
    QCoreApplication::processEvents();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // The viewer on a folder holding only `picture`, shown at 1:1.
  bool Open(const std::string& picture, const std::string& name) {
    char pattern[] = "/tmp/pictavo-scroll-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return false;
    folder = dir;
    const std::string copy = folder + "/" + name;
    std::error_code failed;
    fs::copy_file(picture, copy, failed);
    if (failed) return false;
    app = std::make_unique<CPictavoApp>();
    app->SetCommandLine({"pictavo", copy});
    if (!app->InitInstance()) return false;
    view = g_pView;
    if (view == nullptr || g_pMainFrame == nullptr) return false;
    g_pMainFrame->ShowWindow(SW_SHOWNORMAL);
    g_pMainFrame->SetViewClientSize(1280, 800);
    QCoreApplication::processEvents();
    view->UpdateWindow();
    QCoreApplication::processEvents();
    return view->IsPictureMode();
  }

  void Notch(bool horizontal, int direction) {
    QWidget* viewport = view->GetClientWidget();
    const QPointF at(100, 100);
    const QPoint delta = horizontal ? QPoint(120 * direction, 0) : QPoint(0, 120 * direction);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), delta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    view->UpdateWindow();
    viewport->repaint();
  }
};

std::string g_photo;
std::string g_panorama;

void Prepare() {
  static bool done = false;
  if (done) return;
  done = true;
  const char* photos = std::getenv("PICTAVO_PHOTOS");
  const fs::path real = fs::path(photos != nullptr ? photos : "/tmp/pictavo-photos") / "jpeg" /
                        "backgrounds_Kleiber_by_Lukas_Baubkus.jpg";
  const std::string scratch = fs::temp_directory_path() / "pictavo-scroll-bench";
  fs::create_directories(scratch);
  if (fs::exists(real)) {
    g_photo = real;
  } else {
    g_photo = scratch + "/photo.jpg";
    if (!fs::exists(g_photo)) EncodeJpeg(g_photo, 6028, 3391);
  }
  g_panorama = scratch + "/panorama.jpg";
  if (!fs::exists(g_panorama)) EncodeJpeg(g_panorama, 30000, 4000);
}

void Scroll(benchmark::State& state, bool panorama, bool whole) {
  Prepare();
  Viewer viewer;
  if (!viewer.Open(panorama ? g_panorama : g_photo, panorama ? "panorama.jpg" : "photo.jpg")) {
    state.SkipWithError("the picture did not open");
    return;
  }
  // The panorama scrolls sideways, the photograph downwards, 8 notches each way in turn.
  int step = 0;
  int furthest = 0;
  for (auto _ : state) {
    if (whole) {
      viewer.view->Invalidate(TRUE);
      viewer.view->UpdateWindow();
      viewer.view->GetClientWidget()->repaint();
    } else {
      viewer.Notch(panorama, (step / 8) % 2 == 0 ? -1 : 1);
    }
    ++step;
    const CPoint at = viewer.view->GetScrollPosition();
    furthest = std::max(furthest, static_cast<int>(std::max(at.x, at.y)));
  }
  // How far the notches went: 8 of them at the wheel's step.
  state.counters["furthest_px"] = furthest;
}

void BM_PhotoWheelNotch(benchmark::State& state) { Scroll(state, false, false); }
void BM_PhotoWholeRepaint(benchmark::State& state) { Scroll(state, false, true); }
void BM_PanoramaWheelNotch(benchmark::State& state) { Scroll(state, true, false); }
void BM_PanoramaWholeRepaint(benchmark::State& state) { Scroll(state, true, true); }

BENCHMARK(BM_PhotoWheelNotch)->Unit(benchmark::kMillisecond)->Iterations(64);
BENCHMARK(BM_PhotoWholeRepaint)->Unit(benchmark::kMillisecond)->Iterations(16);
BENCHMARK(BM_PanoramaWheelNotch)->Unit(benchmark::kMillisecond)->Iterations(64);
BENCHMARK(BM_PanoramaWholeRepaint)->Unit(benchmark::kMillisecond)->Iterations(16);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static char configPattern[] = "/tmp/pictavo-bench-config-XXXXXX";
  if (const char* config = mkdtemp(configPattern)) setenv("XDG_CONFIG_HOME", config, 1);
  QApplication qt(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
