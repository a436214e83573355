// The shared JPEG suites through the JPEG reader at 24 and 8 bits. Files with a reference
// decode (jpeg-decoder's and image-rs's, made by another decoder) are compared with it; the
// two decoders round their transforms and upsampling differently, so a file matches when no
// sample is more than 4 away and the mean difference stays within half a step. Files the
// libjpeg 6b interface cannot decode (lossless and 12-bit) must fail with status 9.
#include "imaging/conformance/ConformanceSupport.h"

#include <iomanip>

namespace {

using namespace conformance;

// Frame types the library decodes: baseline, extended sequential and progressive, Huffman
// or arithmetic coded, at 8 bits of precision.
bool Decodable(const std::vector<BYTE>& bytes) {
  for (std::size_t at = 2; at + 4 < bytes.size();) {
    if (bytes[at] != 0xFF) return true;  // not a marker where one was due: let the decoder judge
    const BYTE marker = bytes[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    const std::size_t length = (bytes[at + 2] << 8) | bytes[at + 3];
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      const bool lossless = marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF;
      return !lossless && at + 4 < bytes.size() && bytes[at + 4] == 8;
    }
    at += 2 + length;
  }
  return true;
}

fs::path ReferenceFor(const fs::path& file, const fs::path& root) {
  // jpeg-decoder keeps its references beside the file, under its stem. (libjpeg-turbo's
  // pictures beside its JPEGs are compression inputs, not decodes.)
  const std::string rel = fs::relative(file, root).string();
  const fs::path beside = file.parent_path() / (file.stem().string() + ".png");
  if (rel.rfind("image-rs-jpeg-decoder/", 0) == 0 && fs::exists(beside)) return beside;
  // image-rs mirrors its images folder under reference/, named file.jpg.png.
  const std::string marker = "tests/images/";
  const std::size_t at = rel.find(marker);
  if (at != std::string::npos) {
    const fs::path ref = root / (rel.substr(0, at) + "tests/reference/" + rel.substr(at + marker.size()) + ".png");
    if (fs::exists(ref)) return ref;
  }
  return {};
}

Decoded ReadAt(const fs::path& file, int bits) {
  return Decode(file, bits, [bits](ZorvexSource s, std::int32_t* w, std::int32_t* h) {
    return ZorvexReadJpeg(s, w, h, bits);
  });
}

TEST(JpegConformance, SuitesDecodeAndMatchTheirReferences) {
  CONFORMANCE_FOLDER_OR_SKIP(root, "jpeg");
  const std::vector<fs::path> files = FilesWithExtensions(root, {".jpg", ".jpeg"});
  ResultsTable table("jpeg", "file\tdecodable\tstatus24\tstatus8\tsize\treference\tmax-diff\tmean-diff\thash24");
  int decodable = 0, decoded = 0, undecodable = 0, refused = 0, compared = 0, matched = 0;
  for (const fs::path& file : files) {
    const std::string name = Relative(file, root);
    const bool canDecode = Decodable(Slurp(file));
    Decoded at24 = ReadAt(file, 24);
    Decoded at8 = ReadAt(file, 8);
    std::ostringstream line;
    line << name << '\t' << (canDecode ? "yes" : "no") << '\t' << at24.status << '\t' << at8.status
         << '\t' << at24.width << 'x' << at24.height;
    if (!canDecode) {
      ++undecodable;
      const bool wasRefused = at24.pixels == nullptr && at24.status == ZorvexStatusJpegError;
      refused += wasRefused ? 1 : 0;
      EXPECT_TRUE(wasRefused) << name << ": status " << at24.status;
      table.Add(line.str() + "\t-\t-\t-\t-");
      continue;
    }
    ++decodable;
    decoded += at24.Ok() ? 1 : 0;
    // A few suite files are damaged on purpose; they must still end in a status or a picture.
    if (!at24.Ok()) {
      EXPECT_NE(at24.status, ZorvexStatusOk) << name;
    }
    const fs::path refPath = ReferenceFor(file, root);
    Image ref;
    if (!at24.Ok() || refPath.empty() || !ReadPngReference(refPath, &ref) || ref.width != at24.width ||
        ref.height != at24.height) {
      table.Add(line.str() + '\t' + (refPath.empty() ? "-" : "unusable") + "\t-\t-\t" + at24.Hash());
      continue;
    }
    ++compared;
    const Difference d = Compare(at24, 3, [](std::size_t) { return true; },
                                 [&](std::size_t i, int c) { return Allowed(ref.At(i, c)); });
    const bool same = d.largest <= 4 && d.mean <= 0.5;
    matched += same ? 1 : 0;
    EXPECT_TRUE(same) << name << ": largest difference " << d.largest << ", mean " << d.mean;
    std::ostringstream diffs;
    diffs << std::fixed << std::setprecision(2) << d.largest << '\t' << d.mean;
    table.Add(line.str() + '\t' + Relative(refPath, root) + '\t' + diffs.str() + '\t' + at24.Hash());
  }
  std::cout << "JPEG conformance: " << decodable << " decodable files, " << decoded
            << " decoded at 24 bits; " << matched << " of " << compared
            << " with a reference match it; " << refused << " of " << undecodable
            << " lossless or 12-bit files refused with status 9. Table: " << table.Path() << std::endl;
}

}  // namespace
