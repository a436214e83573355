// pictavo-samples FOLDER: draws the sample gallery into FOLDER: pictures in each format the
// viewer reads, a wide and a tall one, a subfolder, and one file that is not a picture.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "tools/pictavo-samples/SampleWriters.h"

namespace {

QImage Canvas(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

QImage Sunset(int width, int height) {
  QImage image = Canvas(width, height);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(40, 40, 120));
  sky.setColorAt(0.6, QColor(250, 140, 60));
  sky.setColorAt(1, QColor(255, 210, 120));
  p.fillRect(image.rect(), sky);
  p.setBrush(QColor(255, 230, 120));
  p.setPen(Qt::NoPen);
  // The sun scales with the height: at 480 by 320 it is centred at (312, 198.4) with radius 44.8.
  p.drawEllipse(QPointF(width * 0.65, height * 0.62), height * 0.14, height * 0.14);
  QPainterPath hills;
  hills.moveTo(0, height);
  // The ridge is sampled every 8 pixels, so the last sample can fall short of the right edge; the
  // lineTo after the loop closes the shape along the bottom.
  for (int x = 0; x <= width; x += 8) {
    hills.lineTo(x, height * 0.72 + std::sin(x * 0.02) * height * 0.06);
  }
  hills.lineTo(width, height);
  p.setBrush(QColor(40, 30, 50));
  p.drawPath(hills);
  return image;
}

QImage Meadow(int width, int height) {
  QImage image = Canvas(width, height);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(0, 0, width, height / 2, QColor(140, 200, 250));
  // The lower fill takes height - height / 2 rows so that an odd height leaves no unpainted row.
  p.fillRect(0, height / 2, width, height - height / 2, QColor(80, 160, 60));
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 60; ++i) {
    // Positions come from fixed arithmetic, not chance, so each run draws the same picture; at 400
    // by 300, flower 5 sits at (86.5, 265.5) with hue 185.
    const double x = std::fmod(i * 97.3, width);
    const double y = height / 2 + std::fmod(i * 53.1, height / 2.0);
    p.setBrush(QColor::fromHsv((i * 37) % 360, 200, 255));
    p.drawEllipse(QPointF(x, y), 4, 4);
  }
  return image;
}

QImage Tiles(int width, int height) {
  QImage image = Canvas(width, height);
  QPainter p(&image);
  const int edge = 40;
  for (int y = 0; y < height; y += edge) {
    for (int x = 0; x < width; x += edge) {
      // Tiles reaching past the right or bottom edge are clipped by the painter; the hue follows x
      // + y, so the tile at (200, 120) has hue 320.
      p.fillRect(x, y, edge, edge, QColor::fromHsv((x + y) % 360, 160, 230));
    }
  }
  return image;
}

QImage Rings(int width, int height) {
  QImage image = Canvas(width, height);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Discs are painted from the largest inward, each smaller one covering the middle of the last;
  // at 300 by 300 the radii run 150, 138, down to 6, and the outer one has hue 750 % 360 = 30.
  for (int r = std::min(width, height) / 2; r > 0; r -= 12) {
    p.setBrush(QColor::fromHsv((r * 5) % 360, 180, 240));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(width / 2.0, height / 2.0), r, r);
  }
  return image;
}

QImage Stripes(int width, int height) {
  QImage image = Canvas(width, height);
  QPainter p(&image);
  for (int x = 0; x < width; x += 16) {
    p.fillRect(x, 0, 8, height, QColor(30, 90, 160));
  }
  // The band covers the middle third of the height over the bars, e.g. rows 40 to 79 at height
  // 120.
  p.fillRect(0, height / 3, width, height / 3, QColor(240, 190, 40));
  return image;
}

QImage Waves(int width, int height) {
  QImage image = Canvas(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The inner sine shifts the wave differently on each row; v stays between 7 and 247, and at
      // (0, 0) the pixel is (20, 127, 192).
      const int v = static_cast<int>(127 + 120 * std::sin(x * 0.08 + std::sin(y * 0.05) * 3));
      image.setPixel(x, y, qRgb(20, v, 255 - v / 2));
    }
  }
  return image;
}

QImage Night(int width, int height) {
  QImage image = Canvas(width, height);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(image.rect(), QColor(10, 15, 40));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 220));
  p.drawEllipse(QPointF(width * 0.75, height * 0.3), 30, 30);
  p.setBrush(QColor(10, 15, 40));
  // A disc of the sky colour laid over the moon, offset right and up, leaves a crescent.
  p.drawEllipse(QPointF(width * 0.75 + 12, height * 0.3 - 6), 28, 28);
  p.setBrush(Qt::white);
  for (int i = 0; i < 80; ++i) {
    p.drawEllipse(QPointF(std::fmod(i * 71.7, width), std::fmod(i * 43.3, height * 0.8)), 1.2,
                  1.2);
  }
  return image;
}

bool Save(const QImage& image, const std::string& path) {
  // Everything after the last dot picks the writer, e.g. "bmp" for "more/small-tiles.bmp"; with no
  // dot, npos plus one wraps to 0 and the whole path is compared, which ends in the PNG branch.
  const std::string ext = path.substr(path.rfind('.') + 1);
  bool ok = false;
  if (ext == "tif") {
    ok = WriteTiff(image, path);
  } else if (ext == "tga") {
    ok = WriteTga(image, path);
  } else if (ext == "pcx") {
    ok = WritePcx(image, path);
  } else if (ext == "bmp") {
    ok = image.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(path), "BMP");
  } else if (ext == "jpg") {
    ok = image.save(QString::fromStdString(path), "JPG", 88);
  } else {
    ok = image.save(QString::fromStdString(path), "PNG");
  }
  if (!ok) {
    std::fprintf(stderr, "pictavo-samples: cannot write %s\n", path.c_str());
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pictavo-samples FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // The subfolder must exist before the "more/" samples are saved into it.
  mkdir(folder.c_str(), 0755);
  mkdir((folder + "/more").c_str(), 0755);
  struct Sample {
    const char* name;
    // Each picture is drawn only when the loop below reaches it, so one image is held at a time.
    std::function<QImage()> draw;
  };
  const Sample samples[] = {
      {"sunset.jpg", [] { return Sunset(480, 320); }},
      {"meadow.png", [] { return Meadow(400, 300); }},
      {"tiles.bmp", [] { return Tiles(240, 160); }},
      {"rings.tif", [] { return Rings(300, 300); }},
      {"stripes.tga", [] { return Stripes(200, 120); }},
      {"waves.pcx", [] { return Waves(240, 160); }},
      {"panorama.jpg", [] { return Sunset(1200, 240); }},
      {"tall.png", [] { return Rings(120, 480); }},
      {"more/night.jpg", [] { return Night(400, 260); }},
      {"more/small-tiles.bmp", [] { return Tiles(60, 40); }},
  };
  int failures = 0;
  for (const Sample& sample : samples) {
    // A failed save is counted and the loop carries on, so every other sample is still written.
    failures += Save(sample.draw(), folder + "/" + sample.name) ? 0 : 1;
  }
  // A file with a picture's name that is not a picture.
  if (std::FILE* f = std::fopen((folder + "/unreadable.jpg").c_str(), "wb")) {
    std::fputs("This file is not a picture.\n", f);
    std::fclose(f);
  } else {
    ++failures;
  }
  // Exit status 1 when any file failed, 0 otherwise; 2 is left for wrong usage.
  return failures == 0 ? 0 : 1;
}
