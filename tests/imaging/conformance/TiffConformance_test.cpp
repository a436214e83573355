// The shared TIFF suites through the TIFF reader at 24, 32 and 8 bits. Every file must end
// in a picture or a status. Files with a reference decode (libtiff's and image-tiff's PNM
// files, image-rs's PNGs) must decode at 24 bits and match it, unless their samples are
// floating point, which libtiff's RGBA interface does not convert: 8-bit and 1-bit
// references exactly, 16-bit ones within one step of their scaling to 8 bits.
#include "imaging/conformance/ConformanceSupport.h"

#include <tiffio.h>

#include <iomanip>
#include <map>

namespace {

using namespace conformance;

fs::path ReferenceFor(const fs::path& file, const fs::path& root) {
  // libtiff and image-tiff keep PNM references beside the file, under its stem.
  for (const char* ext : {".ppm", ".pgm", ".pbm"}) {
    const fs::path beside = file.parent_path() / (file.stem().string() + ext);
    if (fs::exists(beside)) return beside;
  }
  // image-rs mirrors its images folder under reference/, named file.tiff.png.
  const std::string rel = fs::relative(file, root).string();
  const std::string marker = "tests/images/";
  const std::size_t at = rel.find(marker);
  if (at != std::string::npos) {
    const fs::path ref = root / (rel.substr(0, at) + "tests/reference/" + rel.substr(at + marker.size()) + ".png");
    if (fs::exists(ref)) return ref;
  }
  return {};
}

// Whether the first directory stores floating-point samples, asked of libtiff directly.
bool FloatingPoint(const fs::path& file) {
  TIFFErrorHandler quietErrors = TIFFSetErrorHandler(nullptr);
  TIFFErrorHandler quietWarnings = TIFFSetWarningHandler(nullptr);
  bool floating = false;
  if (TIFF* tiff = TIFFOpen(file.c_str(), "r")) {
    std::uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    floating = format == SAMPLEFORMAT_IEEEFP;
    TIFFClose(tiff);
  }
  TIFFSetErrorHandler(quietErrors);
  TIFFSetWarningHandler(quietWarnings);
  return floating;
}

// image-tiff's seq pictures name their content at the end ("seq-1c-8b-tiled-20f3db0c.tiff"):
// files that end alike hold the same pixels in different layouts (strips, tiles, compression,
// byte order). Empty for every other file.
std::string ContentName(const fs::path& file) {
  const std::string stem = file.stem().string();
  const std::size_t dash = stem.rfind('-');
  if (stem.rfind("seq-", 0) != 0 || dash == std::string::npos) return {};
  return stem.substr(dash + 1);
}

Decoded ReadAt(const fs::path& file, int bits) {
  return Decode(file, bits, [bits](ZorvexSource s, std::int32_t* w, std::int32_t* h) {
    RGBQUAD palette[256];
    return ZorvexReadTiff(s, w, h, bits, palette, 0);
  });
}

bool Consistent(const Decoded& d) {
  return d.pixels == nullptr ? d.status != ZorvexStatusOk
                             : GlobalSize(d.pixels.get()) ==
                                   static_cast<std::size_t>(d.width) * d.height * d.bits / 8;
}

TEST(TiffConformance, SuitesDecodeAndMatchTheirReferences) {
  CONFORMANCE_FOLDER_OR_SKIP(root, "tiff");
  const std::vector<fs::path> files = FilesWithExtensions(root, {".tif", ".tiff"});
  ResultsTable table("tiff", "file\tstatus24\tstatus32\tstatus8\tsize\ttwin\treference\tmax-diff\thash24");
  int decoded24 = 0, withReference = 0, floating = 0, matched = 0, twins = 0;
  // The first striped file of each seq content that decoded at 24 bits.
  std::map<std::string, std::pair<std::string, std::string>> stripedHash;
  for (const fs::path& file : files) {
    const std::string content = ContentName(file);
    if (content.empty() || file.stem().string().find("tiled") != std::string::npos) continue;
    Decoded at24 = ReadAt(file, 24);
    if (at24.Ok()) stripedHash.emplace(content, std::make_pair(Relative(file, root), at24.Hash()));
  }
  for (const fs::path& file : files) {
    const std::string name = Relative(file, root);
    Decoded at24 = ReadAt(file, 24);
    Decoded at32 = ReadAt(file, 32);
    Decoded at8 = ReadAt(file, 8);
    EXPECT_TRUE(Consistent(at24) && Consistent(at32) && Consistent(at8)) << name;
    decoded24 += at24.Ok() ? 1 : 0;
    std::ostringstream line;
    line << name << '\t' << at24.status << '\t' << at32.status << '\t' << at8.status << '\t'
         << at24.width << 'x' << at24.height << '\t';
    // A tiled file must decode to the pixels of a striped file of the same content.
    const auto twin = stripedHash.find(ContentName(file));
    if (twin == stripedHash.end() || file.stem().string().find("tiled") == std::string::npos) {
      line << '-';
    } else {
      const bool same = at24.Ok() && at24.Hash() == twin->second.second;
      twins += same ? 1 : 0;
      line << (same ? "match" : "differs");
      EXPECT_TRUE(same) << name << " differs from " << twin->second.first << " (status " << at24.status << ")";
    }
    const fs::path refPath = ReferenceFor(file, root);
    if (refPath.empty()) {
      table.Add(line.str() + "\t-\t-\t" + at24.Hash());
      continue;
    }
    ++withReference;
    if (FloatingPoint(file)) {
      ++floating;
      EXPECT_FALSE(at24.Ok()) << name << ": floating-point samples were not expected to convert";
      table.Add(line.str() + '\t' + Relative(refPath, root) + " (floating point)\t-\t" + at24.Hash());
      continue;
    }
    Image ref;
    const bool readable = refPath.extension() == ".png" ? ReadPngReference(refPath, &ref)
                                                         : ReadPnm(refPath, &ref);
    ASSERT_TRUE(readable) << refPath;
    EXPECT_TRUE(at24.Ok()) << name << ": status " << at24.status;
    if (!at24.Ok() || ref.width != at24.width || ref.height != at24.height) {
      ADD_FAILURE() << name << ": " << at24.width << "x" << at24.height << " against a reference of "
                    << ref.width << "x" << ref.height;
      table.Add(line.str() + '\t' + Relative(refPath, root) + "\t-\t" + at24.Hash());
      continue;
    }
    const double tolerance = ref.maxValue == 65535 ? 1.0 : 0.0;
    const Difference d = Compare(at24, 3, [](std::size_t) { return true; },
                                 [&](std::size_t i, int c) {
                                   const double v = ref.At(i, c);
                                   return Allowed(v - tolerance, v + tolerance);
                                 });
    const bool same = d.largest < 0.5;
    matched += same ? 1 : 0;
    EXPECT_TRUE(same) << name << ": largest difference " << d.largest << " beyond the tolerance";
    std::ostringstream diff;
    diff << std::fixed << std::setprecision(2) << d.largest;
    table.Add(line.str() + '\t' + Relative(refPath, root) + '\t' + diff.str() + '\t' + at24.Hash());
  }
  std::cout << "TIFF conformance: " << files.size() << " files, " << decoded24
            << " decoded at 24 bits; " << matched << " of " << withReference - floating
            << " with a reference match it (" << floating
            << " more hold floating-point samples the RGBA interface refuses); " << twins
            << " tiled files match their striped twin. Table: "
            << table.Path() << std::endl;
}

}  // namespace
