// Decodes every PCX, PSD and TGA picture of the shared conformance suites with the zorvex tool
// at 24 bits and compares it with the suite's reference decode where there is one. A picture
// with a reference must match it, unless its header shows a variant these readers treat by
// their own rules (then the expected status or the kind of difference is checked instead);
// every other picture must end in a picture or a status, never a crash. One results table per
// format is written to the build folder for review.
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

namespace fs = std::filesystem;
using tooltest::Image;

fs::path ConformanceRoot() {
  if (const char* given = std::getenv("PICTAVO_CONFORMANCE")) return given;
  const fs::path source = PICTAVO_SOURCE_DIR;
  for (const fs::path& candidate : {source / ".." / "shared" / "conformance",
                                    source / ".." / ".." / "shared" / "conformance"}) {
    if (fs::is_directory(candidate)) return fs::canonical(candidate);
  }
  return {};
}

// What the readers' own rules make of a picture, read from its header.
struct Expectation {
  int status = 0;           // non-zero: the picture is refused with this status
  std::string difference;   // non-empty: the picture decodes but differs from the reference
  int keptBits = 8;         // top bits of each channel that carry information
  int tolerance = 0;        // allowed difference in those bits
  std::string reason;
};

std::uint32_t Be16(const std::string& b, std::size_t at) {
  return at + 1 < b.size() ? (static_cast<std::uint8_t>(b[at]) << 8) | static_cast<std::uint8_t>(b[at + 1]) : 0;
}

Expectation PcxRules(const fs::path&, const std::string& b) {
  Expectation e;
  if (b.size() < 128) return e;
  const int version = static_cast<std::uint8_t>(b[1]);
  const int bits = static_cast<std::uint8_t>(b[3]);
  const int planes = static_cast<std::uint8_t>(b[65]);
  if (version != 0 && version != 2 && version != 3 && version != 5) {
    e.status = 22;
    e.reason = "version " + std::to_string(version) + " is not read";
  } else if (!((planes == 1 && (bits == 1 || bits == 4 || bits == 8)) || (planes == 4 && bits == 1) ||
               (planes == 3 && bits == 8))) {
    e.status = 28;
    e.reason = std::to_string(planes) + " planes of " + std::to_string(bits) + " bits are not read";
  }
  return e;
}

std::uint32_t Be32(const std::string& b, std::size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }

// The compression word after the three sections that follow the header is 0.
bool RawData(const std::string& b) {
  std::uint64_t at = 26;
  for (int section = 0; section < 3; ++section) at += 4 + static_cast<std::uint64_t>(Be32(b, at));
  return at + 2 <= b.size() && Be16(b, at) == 0;
}

Expectation PsdRules(const fs::path& file, const std::string& b) {
  Expectation e;
  if (b.size() < 26 || b.compare(0, 4, "8BPS") != 0) return e;
  const std::uint32_t version = Be16(b, 4);
  const std::uint32_t depth = Be16(b, 22);
  const std::uint32_t mode = Be16(b, 24);
  if (version != 1) {
    e.status = 46;
    e.reason = "version " + std::to_string(version) + " (large documents) is not read";
  } else if (depth != 1 && depth != 8) {
    e.status = 47;
    e.reason = std::to_string(depth) + "-bit channels are not read";
  } else if (mode == 7 || mode == 9) {
    e.status = 47;
    e.reason = mode == 7 ? "multichannel documents are not read" : "Lab documents are not read";
  } else if (mode == 0 && RawData(b)) {
    e.status = 47;
    e.reason = "bitmap documents are read only run-length coded";
  } else if (mode == 4) {
    // c x k / 255 truncates where a reference may round.
    e.tolerance = 1;
  }
  const std::string stem = file.stem().string();
  if (e.status == 0 && stem.rfind("orientation", 0) == 0 && stem != "orientation1") {
    e.difference = "the orientation resource is not applied";
  }
  return e;
}

Expectation TgaRules(const fs::path&, const std::string& b) {
  Expectation e;
  if (b.size() < 18) return e;
  const int type = static_cast<std::uint8_t>(b[2]);
  const int entryBits = static_cast<std::uint8_t>(b[7]);
  const int depth = static_cast<std::uint8_t>(b[16]);
  const int descriptor = static_cast<std::uint8_t>(b[17]);
  const bool mapped = type == 1 || type == 9;
  if ((type == 3 || type == 11) && depth == 16) {
    e.difference = "16-bit grey-and-alpha pixels are read as 5-5-5 colour values";
  } else if ((descriptor & 0x10) != 0) {
    e.difference = "rows stored right to left are read left to right";
  }
  // Five-bit channels are widened by 8, where other readers repeat the top bits.
  if ((depth == 15 || depth == 16) || (mapped && (entryBits == 15 || entryBits == 16))) e.keptBits = 5;
  return e;
}

struct Format {
  const char* name;
  std::vector<std::string> extensions;
  Expectation (*rules)(const fs::path&, const std::string&);
};

// Test names show the case, not its bytes.
void PrintTo(const Format& c, std::ostream* os) { *os << c.name; }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The reference beside a picture: image-rs keeps a parallel tree, kimageformats a PNG of the
// same name (with newer colour-managed alternatives named in a .json file, not used), Pillow
// one PNG for each family of its TGA matrix.
fs::path ReferenceFor(const fs::path& picture) {
  std::vector<fs::path> candidates;
  const std::string text = picture.string();
  const std::size_t images = text.find("/tests/images/");
  if (images != std::string::npos) {
    candidates.push_back(text.substr(0, images) + "/tests/reference/" + text.substr(images + 14) + ".png");
  }
  const std::string stem = picture.stem().string();
  candidates.push_back(picture.parent_path() / (stem + ".png"));
  candidates.push_back(picture.parent_path() / (stem + ".tif"));
  for (const char* suffix : {"_bl_raw", "_bl_rle", "_tl_raw", "_tl_rle"}) {
    const std::size_t n = std::strlen(suffix);
    if (stem.size() > n && stem.compare(stem.size() - n, n, suffix) == 0) {
      candidates.push_back(picture.parent_path() / (stem.substr(0, stem.size() - n) + ".png"));
    }
  }
  // kimageformats names a shared reference (or colour-managed alternatives) in a .json file.
  const std::string meta = tooltest::Slurp(text + ".json");
  for (std::size_t at = meta.find("\"fileName\""); at != std::string::npos;
       at = meta.find("\"fileName\"", at + 1)) {
    const std::size_t open = meta.find('"', meta.find(':', at) + 1);
    const std::size_t close = open == std::string::npos ? open : meta.find('"', open + 1);
    if (close != std::string::npos) candidates.push_back(picture.parent_path() / meta.substr(open + 1, close - open - 1));
  }
  for (const fs::path& c : candidates) {
    if (fs::exists(c)) return c;
  }
  return {};
}

bool Crashed(const tooltest::Run& run) {
  return run.signal != 0 || run.err.find("Sanitizer") != std::string::npos ||
         run.err.find("runtime error") != std::string::npos;
}

// Pixels that differ in the bits that count, where the reference is opaque; everywhere when
// no pixel of the reference is opaque (an alpha channel its writer left unused). -1: sizes
// differ.
long Differences(const Image& ours, const Image& ref, const Expectation& e) {
  if (ours.width != ref.width || ours.height != ref.height) return -1;
  const std::size_t pixels = static_cast<std::size_t>(ours.width) * ours.height;
  bool anyOpaque = ref.channels != 4;
  for (std::size_t i = 0; i < pixels && !anyOpaque; ++i) anyOpaque = ref.bytes[i * 4 + 3] == 255;
  const int drop = 8 - e.keptBits;
  long differ = 0;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* r = ref.bytes.data() + i * ref.channels;
    if (ref.channels == 4 && anyOpaque && r[3] != 255) continue;
    const std::uint8_t* o = ours.bytes.data() + i * 3;
    for (int c = 0; c < 3; ++c) {
      if (std::abs((o[c] >> drop) - (r[ref.channels == 1 ? 0 : c] >> drop)) > e.tolerance) {
        ++differ;
        break;
      }
    }
  }
  return differ;
}

class PcxPsdTgaConformance : public testing::TestWithParam<Format> {};

TEST_P(PcxPsdTgaConformance, SuitesDecodeToTheirReferencesAndNothingCrashes) {
  const Format& format = GetParam();
  const fs::path root = ConformanceRoot();
  if (root.empty() || !fs::is_directory(root / format.name)) {
    GTEST_SKIP() << format.name << " conformance NOT checked: ../shared/conformance/" << format.name
                 << " is not there (set PICTAVO_CONFORMANCE to the conformance folder)";
  }
  if (!fs::exists(tooltest::ToolPath())) FAIL() << "the zorvex tool was not built";
  const fs::path scratch =
      fs::temp_directory_path() / ("zorvex-conformance-" + std::string(format.name) + "-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const std::string out = (scratch / "out.ppm").string();
  const std::string refOut = (scratch / "reference.png").string();

  std::vector<fs::path> pictures;
  for (const auto& e : fs::recursive_directory_iterator(root / format.name)) {
    const std::string ext = Lower(e.path().extension().string());
    if (e.is_regular_file() &&
        std::find(format.extensions.begin(), format.extensions.end(), ext) != format.extensions.end()) {
      pictures.push_back(e.path());
    }
  }
  std::sort(pictures.begin(), pictures.end());
  ASSERT_FALSE(pictures.empty());

  std::ostringstream table;
  table << "file\texit\tmessage\tverdict\n";
  int matched = 0, known = 0, rejected = 0, unreferenced = 0;
  for (const fs::path& picture : pictures) {
    const std::string name = fs::relative(picture, root).string();
    const Expectation expect = format.rules(picture, tooltest::Slurp(picture.string()));
    const fs::path reference = ReferenceFor(picture);
    fs::remove(out);
    const tooltest::Run run = tooltest::RunTool({"decode", picture.string(), out}, scratch.string());
    const std::string message = run.err.substr(0, run.err.find('\n'));
    std::string verdict;
    if (Crashed(run)) {
      verdict = "CRASH";
      ADD_FAILURE() << name << " crashed: " << run.err;
    } else if (run.exitCode != 0) {
      ++rejected;
      verdict = "rejected";
      EXPECT_TRUE(run.exitCode == 1 && message.rfind("status ", 0) == 0) << name << ": " << run.err;
      if (expect.status != 0) {
        verdict += " (known: " + expect.reason + ")";
        EXPECT_EQ(message, "status " + std::to_string(expect.status)) << name;
      } else if (!reference.empty()) {
        ADD_FAILURE() << name << " has a reference but was rejected: " << message;
      }
    } else {
      EXPECT_EQ(expect.status, 0) << name << " decoded, expected status " << expect.status << ": " << expect.reason;
      Image ours;
      EXPECT_TRUE(tooltest::ReadPnm(out, &ours)) << name;
      Image ref;
      bool haveReference = false;
      if (reference.extension() == ".png") {
        haveReference = tooltest::ReadPngRgba(reference.string(), &ref);
      } else if (!reference.empty()) {
        // A TIFF reference goes through our own TIFF reader, with its alpha.
        fs::remove(refOut);
        haveReference =
            tooltest::RunTool({"decode", reference.string(), refOut, "--bits", "32"}, scratch.string()).exitCode == 0 &&
            tooltest::ReadPngRgba(refOut, &ref);
      }
      if (!haveReference) {
        ++unreferenced;
        verdict = reference.empty() ? "decoded, no reference" : "decoded, reference unreadable";
      } else {
        const long differ = Differences(ours, ref, expect);
        if (differ == 0 && expect.difference.empty()) {
          ++matched;
          verdict = expect.keptBits < 8 ? "match in the top " + std::to_string(expect.keptBits) + " bits"
                    : expect.tolerance ? "match within " + std::to_string(expect.tolerance)
                                       : "match";
        } else if (!expect.difference.empty()) {
          ++known;
          verdict = (differ < 0 ? std::string("size differs") : "differs in " + std::to_string(differ) + " pixels") +
                    " (known: " + expect.difference + ")";
          EXPECT_NE(differ, 0) << name << " matches although " << expect.difference;
        } else {
          verdict = differ < 0 ? "size differs" : "differs in " + std::to_string(differ) + " pixels";
          ADD_FAILURE() << name << ": " << verdict;
        }
      }
    }
    table << name << '\t' << run.exitCode << '\t' << message << '\t' << verdict << '\n';
  }
  const fs::path results = fs::current_path() / (std::string(format.name) + "-conformance.tsv");
  std::ofstream(results) << table.str();
  std::printf("%s conformance: %zu pictures: %d match their reference, %d differ as known, %d rejected "
              "with a status, %d decoded without a reference; table in %s\n",
              format.name, pictures.size(), matched, known, rejected, unreferenced, results.c_str());
  fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Formats, PcxPsdTgaConformance,
                         testing::Values(Format{"pcx", {".pcx"}, PcxRules},
                                         Format{"psd", {".psd", ".psb", ".pdd"}, PsdRules},
                                         Format{"tga", {".tga"}, TgaRules}),
                         [](const testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
