// PngSuite and the image-rs PNGs through the PNG reader. Every valid file must decode at 24
// and 32 bits and match its reference wherever our background and gamma rules leave the
// stored pixels: at 32 bits everywhere (alpha too, except for colour keys of 8- and 16-bit
// grey and RGB files, which these rules do not turn into alpha), at 24 bits on opaque pixels.
// Files with gAMA are compared through the screen-gamma formula. Invalid files (x*.png) must
// fail with a status.
#include "imaging/conformance/ConformanceSupport.h"

#include <cmath>
#include <cstring>
#include <iomanip>

namespace {

using namespace conformance;

struct PngFacts {
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int colourType = 0;
  bool colourKey = false;  // tRNS on a grey or RGB file of 8 bits or more
  double gamma = 0;        // 0 without gAMA
};

std::uint32_t Be32(const BYTE* p) {
  return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The chunks we need, walked directly so that the check does not lean on the reader.
bool ScanChunks(const std::vector<BYTE>& bytes, PngFacts* facts) {
  if (bytes.size() < 33) return false;
  facts->width = static_cast<int>(Be32(&bytes[16]));
  facts->height = static_cast<int>(Be32(&bytes[20]));
  facts->bitDepth = bytes[24];
  facts->colourType = bytes[25];
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    const std::uint32_t length = Be32(&bytes[at]);
    const BYTE* type = &bytes[at + 4];
    if (std::memcmp(type, "tRNS", 4) == 0 && facts->colourType != 3 && facts->bitDepth >= 8) {
      facts->colourKey = true;
    }
    if (std::memcmp(type, "gAMA", 4) == 0 && length == 4 && at + 12 <= bytes.size()) {
      facts->gamma = Be32(&bytes[at + 8]) / 100000.0;
    }
    if (length > bytes.size()) break;
    at += 12 + length;
  }
  return true;
}

bool Corrected(const PngFacts& facts, int channel) {
  return channel != 3 && facts.gamma != 0 && std::abs(2.9 * facts.gamma - 1) > 0.05;
}

// A reference sample (0..1) taken to the screen: raised to 1 / (screen gamma x file gamma).
double ToScreen(double sample, const PngFacts& facts) {
  return 255.0 * std::pow(sample, 1.0 / (2.9 * facts.gamma));
}

// What the rules make of reference sample c of pixel i. Without correction: the stored value,
// 16-bit samples cut to their high byte as libpng strips them. With correction: the gamma
// formula, within libpng's precision: 8-bit samples go through a table rounded to the
// nearest step; 16-bit samples are looked up at 11 bits (libpng's PNG_MAX_GAMMA_8), so any
// value between the formula at the two neighbouring 11-bit inputs is right.
conformance::Allowed Expected(const conformance::Image& ref, const PngFacts& facts,
                              std::size_t i, int c) {
  const std::uint32_t raw = ref.samples[i * 4 + c];
  if (!Corrected(facts, c)) {
    return ref.maxValue == 65535 ? std::floor(raw / 256.0) : static_cast<double>(raw);
  }
  if (ref.maxValue == 65535) {
    const std::uint32_t below = raw >> 5 << 5;
    const double low = ToScreen(below / 65535.0, facts);
    const double high = ToScreen(std::min(65535u, below + 32) / 65535.0, facts);
    return {std::floor(low) - 1, std::ceil(high) + 1};
  }
  const double exact = ToScreen(raw / 255.0, facts);
  return {exact - 1, exact + 1};
}

Decoded ReadAt(const fs::path& file, int bits) {
  return Decode(file, bits, [bits](ZorvexSource s, std::int32_t* w, std::int32_t* h) {
    RGBQUAD palette[256];
    return ZorvexReadPng(s, w, h, bits, palette);
  });
}

TEST(PngConformance, SuitesDecodeAndMatchTheirReferences) {
  CONFORMANCE_FOLDER_OR_SKIP(root, "png");
  std::vector<fs::path> files = FilesWithExtensions(root, {".png"});
  files.erase(std::remove_if(files.begin(), files.end(),
                             [](const fs::path& f) { return f.string().find("/json/") != std::string::npos; }),
              files.end());
  ResultsTable table("png", "file\tkind\tstatus24\tstatus32\treference\tmax-diff24\tmax-diff32\thash32");
  int valid = 0, validDecoded = 0, matched = 0, compared = 0, invalid = 0, invalidRefused = 0;
  for (const fs::path& file : files) {
    const std::string name = file.filename().string();
    const bool pngsuite = file.string().find("/pngsuite/") != std::string::npos;
    const bool isInvalid = pngsuite && name[0] == 'x';
    Decoded at24 = ReadAt(file, 24);
    Decoded at32 = ReadAt(file, 32);
    std::ostringstream line;
    line << Relative(file, root) << '\t' << (isInvalid ? "invalid" : "valid") << '\t' << at24.status
         << '\t' << at32.status;
    if (isInvalid) {
      ++invalid;
      const bool refused = !at24.Ok() && !at32.Ok() && at24.pixels == nullptr && at32.pixels == nullptr;
      invalidRefused += refused ? 1 : 0;
      EXPECT_TRUE(refused) << name << " is invalid but decoded";
      table.Add(line.str() + "\t-\t-\t-\t-");
      continue;
    }
    ++valid;
    const bool decoded = at24.Ok() && at32.Ok();
    validDecoded += decoded ? 1 : 0;
    EXPECT_TRUE(decoded) << name << ": status " << at24.status << " / " << at32.status;

    // The reference: PngSuite's JSON (8-bit values preferred for 16-bit files), image-rs's PNG.
    const std::vector<BYTE> bytes = Slurp(file);
    PngFacts facts;
    ScanChunks(bytes, &facts);
    Image ref;
    bool haveRef = false;
    std::string refName = "-";
    if (pngsuite) {
      const fs::path json = file.parent_path().parent_path() / "json" / (file.stem().string() + ".json");
      haveRef = fs::exists(json) && ReadJsonRgba(json, facts.width, facts.height, &ref);
      refName = haveRef ? "pngsuite-json" : "-";
    }  // image-rs keeps no references for its PNG inputs
    if (!decoded || !haveRef || at32.width != ref.width || at32.height != ref.height) {
      table.Add(line.str() + '\t' + refName + "\t-\t-\t" + at32.Hash());
      continue;
    }
    ++compared;
    const Difference d32 = Compare(at32, 4, [](std::size_t) { return true; },
                                   [&](std::size_t i, int c) {
                                     return c == 3 && facts.colourKey ? Allowed(255)
                                                                      : Expected(ref, facts, i, c);
                                   });
    const Difference d24 = Compare(at24, 3, [&](std::size_t i) { return ref.At(i, 3) == 255; },
                                   [&](std::size_t i, int c) { return Expected(ref, facts, i, c); });
    const bool same = d32.largest == 0 && d24.largest == 0;
    matched += same ? 1 : 0;
    EXPECT_TRUE(same) << name << ": largest difference " << d24.largest << " at 24 bits, "
                      << d32.largest << " at 32 bits";
    std::ostringstream diffs;
    diffs << std::fixed << std::setprecision(1) << d24.largest << '\t' << d32.largest;
    table.Add(line.str() + '\t' + refName + '\t' + diffs.str() + '\t' + at32.Hash());
  }
  std::cout << "PNG conformance: " << valid << " valid files, " << validDecoded
            << " decoded at 24 and 32 bits; " << matched << " of " << compared
            << " with a reference match it; " << invalidRefused << " of " << invalid
            << " invalid files refused. Table: " << table.Path() << std::endl;
}

}  // namespace
