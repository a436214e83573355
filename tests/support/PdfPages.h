// Reads back what a printed PDF file holds: its pages, and for each page the pictures placed
// on it with the rectangle they cover. Enough of PDF for the files Qt's PDF writer makes:
// objects with direct or indirect stream lengths, Flate-compressed page contents, and
// pictures as image objects (DCT or Flate) drawn with "Do" under "cm" transforms.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QRectF>
#include <QTransform>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdf {

struct Object {
  QByteArray dict;    // the text between the outer "<<" and ">>"
  QByteArray stream;  // raw stream bytes, empty when there is none
};

struct Placement {
  QRectF rect;      // in PDF points, y growing downwards from the page's top edge
  int imageWidth = 0;
  int imageHeight = 0;
  QImage image;     // decoded pixels when the filter is one Qt reads; null otherwise
};

struct Page {
  QRectF mediaBox;  // points
  std::vector<Placement> pictures;
};

struct Document {
  bool ok = false;
  std::string error;
  std::vector<Page> pages;
};

namespace detail {

inline bool IsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The integer after `key` in a dictionary, or nullopt.
inline std::optional<long long> IntAfter(const QByteArray& dict, const QByteArray& key) {
  qsizetype at = 0;
  while ((at = dict.indexOf(key, at)) >= 0) {
    qsizetype p = at + key.size();
    // The key must end here ("/Width" is not "/WidthX").
    if (p < dict.size() && !IsSpace(dict[p]) && dict[p] != '[' && dict[p] != '/') {
      at = p;
      continue;
    }
    while (p < dict.size() && IsSpace(dict[p])) ++p;
    qsizetype e = p;
    if (e < dict.size() && dict[e] == '-') ++e;
    while (e < dict.size() && dict[e] >= '0' && dict[e] <= '9') ++e;
    if (e == p) return std::nullopt;
    return dict.mid(p, e - p).toLongLong();
  }
  return std::nullopt;
}

// "key N 0 R": the object number N.
inline std::optional<int> RefAfter(const QByteArray& dict, const QByteArray& key) {
  const auto n = IntAfter(dict, key);
  if (!n) return std::nullopt;
  const qsizetype at = dict.indexOf(key);
  const qsizetype r = dict.indexOf('R', at + key.size());
  if (r < 0 || r - at > 32) return std::nullopt;
  return static_cast<int>(*n);
}

inline std::map<int, Object> ReadObjects(const QByteArray& file) {
  std::map<int, Object> objects;
  qsizetype at = 0;
  while ((at = file.indexOf(" 0 obj", at)) >= 0) {
    qsizetype numberStart = at;
    while (numberStart > 0 && file[numberStart - 1] >= '0' && file[numberStart - 1] <= '9') {
      --numberStart;
    }
    const int number = file.mid(numberStart, at - numberStart).toInt();
    const qsizetype end = file.indexOf("endobj", at);
    if (end < 0) break;
    const qsizetype open = file.indexOf("<<", at);
    Object object;
    if (open >= 0 && open < end) {
      // Dictionaries nest; find the matching close.
      int depth = 0;
      qsizetype p = open;
      for (; p + 1 < end; ++p) {
        if (file[p] == '<' && file[p + 1] == '<') {
          ++depth;
          ++p;
        } else if (file[p] == '>' && file[p + 1] == '>') {
          if (--depth == 0) break;
          ++p;
        }
      }
      object.dict = file.mid(open + 2, p - open - 2);
      const qsizetype streamAt = file.indexOf("stream", p);
      if (streamAt >= 0 && streamAt < end) {
        qsizetype data = streamAt + 6;
        if (data < file.size() && file[data] == '\r') ++data;
        if (data < file.size() && file[data] == '\n') ++data;
        const qsizetype stop = file.indexOf("endstream", data);
        object.stream = file.mid(data, stop - data);
      }
    }
    objects[number] = object;
    at = end;
  }
  // Streams with a direct /Length are cut to it; indirect ones are cut by StreamData.
  for (auto& [number, object] : objects) {
    if (object.stream.isEmpty() || RefAfter(object.dict, "/Length")) continue;
    const auto length = IntAfter(object.dict, "/Length");
    if (length && *length >= 0 && *length <= object.stream.size()) {
      object.stream.truncate(*length);
    }
  }
  return objects;
}

// The value of a bare number object "N 0 obj 123 endobj".
inline std::optional<long long> NumberObject(const QByteArray& file, int number) {
  const QByteArray head = QByteArray::number(number) + " 0 obj";
  qsizetype at = 0;
  while ((at = file.indexOf(head, at)) >= 0) {
    if (at == 0 || file[at - 1] == '\n' || file[at - 1] == '\r' || file[at - 1] == ' ') {
      qsizetype p = at + head.size();
      while (p < file.size() && IsSpace(file[p])) ++p;
      qsizetype e = p;
      while (e < file.size() && file[e] >= '0' && file[e] <= '9') ++e;
      if (e > p) return file.mid(p, e - p).toLongLong();
      return std::nullopt;
    }
    at += head.size();
  }
  return std::nullopt;
}

inline QByteArray Inflate(const QByteArray& data) {
  // qUncompress wants the expected size first; it grows its buffer when that is short.
  QByteArray withSize(4, '\0');
  const quint32 guess = static_cast<quint32>(data.size()) * 8 + 1024;
  withSize[0] = static_cast<char>((guess >> 24) & 0xFF);
  withSize[1] = static_cast<char>((guess >> 16) & 0xFF);
  withSize[2] = static_cast<char>((guess >> 8) & 0xFF);
  withSize[3] = static_cast<char>(guess & 0xFF);
  return qUncompress(withSize + data);
}

inline QByteArray StreamData(const QByteArray& file, const Object& object) {
  QByteArray raw = object.stream;
  if (const auto ref = RefAfter(object.dict, "/Length")) {
    if (const auto n = NumberObject(file, *ref); n && *n >= 0 && *n <= raw.size()) {
      raw.truncate(*n);
    }
  }
  if (object.dict.contains("/FlateDecode")) return Inflate(raw);
  return raw;
}

// The object number the page's resources give an XObject name.
inline std::optional<int> XObjectNumber(const std::map<int, Object>& objects,
                                        const QByteArray& resources, const QByteArray& name) {
  QByteArray xobjects = resources;
  if (const auto ref = RefAfter(resources, "/XObject")) {
    auto found = objects.find(*ref);
    if (found != objects.end()) xobjects = found->second.dict;
  }
  return RefAfter(xobjects, "/" + name);
}

}  // namespace detail

// Placements in the content stream of one page: every "Do" of an image, with the unit square
// mapped through the transform in force.
inline Document Read(const QString& path) {
  Document doc;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    doc.error = "cannot open " + path.toStdString();
    return doc;
  }
  const QByteArray file = f.readAll();
  if (!file.startsWith("%PDF-")) {
    doc.error = "not a PDF file";
    return doc;
  }
  const std::map<int, Object> objects = detail::ReadObjects(file);
  for (const auto& [number, object] : objects) {
    const QByteArray& dict = object.dict;
    if (!dict.contains("/Type /Page") || dict.contains("/Type /Pages")) continue;
    Page page;
    const qsizetype box = dict.indexOf("/MediaBox");
    if (box >= 0) {
      const qsizetype open = dict.indexOf('[', box);
      const qsizetype close = dict.indexOf(']', open);
      const QList<QByteArray> v = dict.mid(open + 1, close - open - 1).simplified().split(' ');
      if (v.size() == 4) page.mediaBox = QRectF(v[0].toDouble(), v[1].toDouble(),
                                                v[2].toDouble() - v[0].toDouble(),
                                                v[3].toDouble() - v[1].toDouble());
    }
    QByteArray resources = dict;
    if (const auto ref = detail::RefAfter(dict, "/Resources")) {
      auto found = objects.find(*ref);
      if (found != objects.end()) resources = found->second.dict;
    }
    const auto contents = detail::RefAfter(dict, "/Contents");
    if (!contents || !objects.count(*contents)) {
      doc.error = "page without contents";
      return doc;
    }
    const QByteArray content = detail::StreamData(file, objects.at(*contents));
    // Operands and operators, with the graphics-state stack of transforms.
    std::vector<QTransform> stack;
    QTransform ctm;
    std::vector<double> numbers;
    QByteArray lastName;
    const QList<QByteArray> tokens = content.simplified().split(' ');
    for (const QByteArray& token : tokens) {
      bool isNumber = false;
      const double value = token.toDouble(&isNumber);
      if (isNumber) {
        numbers.push_back(value);
        continue;
      }
      if (token.startsWith('/')) {
        lastName = token.mid(1);
        continue;
      }
      if (token == "q") {
        stack.push_back(ctm);
      } else if (token == "Q") {
        if (!stack.empty()) {
          ctm = stack.back();
          stack.pop_back();
        }
      } else if (token == "cm" && numbers.size() >= 6) {
        const std::size_t n = numbers.size();
        const QTransform m(numbers[n - 6], numbers[n - 5], numbers[n - 4], numbers[n - 3],
                           numbers[n - 2], numbers[n - 1]);
        ctm = m * ctm;
      } else if (token == "Do") {
        const auto image = detail::XObjectNumber(objects, resources, lastName);
        if (image && objects.count(*image) && objects.at(*image).dict.contains("/Image")) {
          const Object& xobject = objects.at(*image);
          Placement placed;
          const QRectF unit = ctm.mapRect(QRectF(0, 0, 1, 1));
          // PDF space grows upwards; report from the top edge of the page.
          placed.rect = QRectF(unit.x(), page.mediaBox.height() - unit.bottom(), unit.width(),
                               unit.height());
          placed.imageWidth = static_cast<int>(detail::IntAfter(xobject.dict, "/Width").value_or(0));
          placed.imageHeight =
              static_cast<int>(detail::IntAfter(xobject.dict, "/Height").value_or(0));
          if (xobject.dict.contains("/DCTDecode")) {
            QByteArray raw = xobject.stream;
            if (const auto ref = detail::RefAfter(xobject.dict, "/Length")) {
              if (const auto n = detail::NumberObject(file, *ref); n && *n <= raw.size()) {
                raw.truncate(*n);
              }
            }
            placed.image = QImage::fromData(raw, "JPEG");
          } else if (xobject.dict.contains("/FlateDecode") &&
                     xobject.dict.contains("/DeviceRGB") &&
                     detail::IntAfter(xobject.dict, "/BitsPerComponent").value_or(0) == 8) {
            const QByteArray rgb = detail::StreamData(file, xobject);
            const qsizetype need = qsizetype{placed.imageWidth} * placed.imageHeight * 3;
            if (placed.imageWidth > 0 && placed.imageHeight > 0 && rgb.size() >= need) {
              QImage image(placed.imageWidth, placed.imageHeight, QImage::Format_RGB888);
              for (int y = 0; y < placed.imageHeight; ++y) {
                memcpy(image.scanLine(y), rgb.constData() + qsizetype{y} * placed.imageWidth * 3,
                       static_cast<std::size_t>(placed.imageWidth) * 3);
              }
              placed.image = image;
            }
          }
          page.pictures.push_back(placed);
        }
      }
      numbers.clear();
    }
    doc.pages.push_back(page);
  }
  doc.ok = true;
  return doc;
}

}  // namespace pdf
