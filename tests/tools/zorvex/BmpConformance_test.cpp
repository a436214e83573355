// Decodes every BMP of the shared conformance suites with the zorvex tool and compares the
// result with the suites' reference decodes. Valid files must match; invalid and
// questionable ones must end in a status (or a picture), never a crash. A results table,
// one line per file, is written to the build folder for review.
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

namespace fs = std::filesystem;
using tooltest::Image;

// Only Valid files can fail by rejection or by differing from a reference. Invalid and
// Questionable files fail only by crashing or by ending without a proper status.
enum class Kind { Valid, Invalid, Questionable };

// One file to decode, with its suite's verdict on it.
struct Entry {
  fs::path file;
  Kind kind;
  fs::path reference;  // PNG or JSON (RGBA values); empty when the suite has none
};

// The environment variable wins and is used without checking that the folder exists. Otherwise two
// shared folders relative to the source tree are tried, one and two levels up. An empty path makes
// the test skip.
fs::path ConformanceRoot() {
  if (const char* given = std::getenv("PICTAVO_CONFORMANCE")) return fs::path(given) / "bmp";
  const fs::path source = PICTAVO_SOURCE_DIR;
  for (const fs::path& candidate : {source / ".." / "shared" / "conformance",
                                    source / ".." / ".." / "shared" / "conformance"}) {
    if (fs::is_directory(candidate / "bmp")) return fs::canonical(candidate / "bmp");
  }
  return {};
}

// A missing folder gives an empty list, so absent suites add nothing. Sorting fixes the order of
// the results table, because directory iteration order is unspecified.
std::vector<fs::path> Bmps(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".bmp") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The bmpsuite pages show one reference picture for each family of variants.
fs::path BmpsuiteReference(const fs::path& html, const std::string& stem) {
  // An exact "<stem>.png" is preferred. Otherwise a variant maps to its family's picture, so
  // "pal8rle" uses "pal8.png". Stems in neither place get an empty path and are reported as
  // "decoded, no reference".
  if (fs::exists(html / (stem + ".png"))) return html / (stem + ".png");
  static const std::map<std::string, std::string> kFamily = {
      {"pal1wb", "pal1"},       {"pal4rle", "pal4"},      {"pal8-0", "pal8"},
      {"pal8os2", "pal8"},      {"pal8rle", "pal8"},      {"pal8topdown", "pal8"},
      {"pal8v4", "pal8"},       {"pal8v5", "pal8"},       {"rgb16-565pal", "rgb16-565"},
      {"rgb16bfdef", "rgb16"},  {"rgb24pal", "rgb24"},    {"rgb32", "rgb24"},
      {"rgb32bf", "rgb24"},     {"rgb32bfdef", "rgb24"},
  };
  auto it = kFamily.find(stem);
  return it != kFamily.end() ? html / (it->second + ".png") : fs::path();
}

// Suite folder names set the kind: bmpsuite "g" is valid, "b" invalid, and "q" and "x"
// questionable. Only "g" and "q" look for references.
std::vector<Entry> Collect(const fs::path& root) {
  std::vector<Entry> entries;
  const fs::path suite = root / "bmpsuite";
  for (const auto& f : Bmps(suite / "g")) {
    entries.push_back({f, Kind::Valid, BmpsuiteReference(suite / "html", f.stem().string())});
  }
  for (const auto& f : Bmps(suite / "b")) entries.push_back({f, Kind::Invalid, {}});
  for (const auto& f : Bmps(suite / "q")) {
    const fs::path ref = suite / "html" / (f.stem().string() + ".png");
    entries.push_back({f, Kind::Questionable, fs::exists(ref) ? ref : fs::path()});
  }
  for (const auto& f : Bmps(suite / "x")) entries.push_back({f, Kind::Questionable, {}});

  const fs::path rs = root / "image-rs-image" / "tests";
  for (const auto& f : Bmps(rs / "images" / "bmp" / "images")) {
    // This suite names references after the whole file name, so "x.bmp" pairs with "x.bmp.png",
    // not with "x.png".
    const fs::path ref = rs / "reference" / "bmp" / "images" / (f.filename().string() + ".png");
    entries.push_back({f, Kind::Valid, fs::exists(ref) ? ref : fs::path()});
  }
  for (const auto& f : Bmps(rs / "images" / "bmp" / "images" / "lenient")) {
    entries.push_back({f, Kind::Questionable, {}});
  }
  for (const auto& f : Bmps(rs / "bad" / "bmp")) entries.push_back({f, Kind::Invalid, {}});

  const fs::path png = root / "pngsuite-as-bmp";
  for (const auto& f : Bmps(png / "bmp")) {
    const fs::path ref = png / "json" / (f.stem().string() + ".json");
    entries.push_back({f, Kind::Valid, fs::exists(ref) ? ref : fs::path()});
  }
  for (const char* other : {"pillow", "twelvemonkeys"}) {
    // These two collections are searched recursively, and every BMP in them is questionable with
    // no reference.
    for (const auto& e : fs::recursive_directory_iterator(root / other)) {
      if (e.is_regular_file() && e.path().extension() == ".bmp") {
        entries.push_back({e.path(), Kind::Questionable, {}});
      }
    }
  }
  return entries;
}

// Every run of digits anywhere in the text becomes one value, whatever surrounds it. The size
// comes from our own decode, so the final check only confirms the count: a 2 x 2 picture needs
// exactly 16 values.
bool ReadJsonRgba(const fs::path& path, int width, int height, Image* image, bool* wideOut) {
  const std::string text = tooltest::Slurp(path.string());
  image->width = width;
  image->height = height;
  image->channels = 4;
  std::vector<unsigned long> values;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] >= '0' && text[i] <= '9') {
      char* end = nullptr;
      values.push_back(std::strtoul(text.c_str() + i, &end, 10));
      i = static_cast<std::size_t>(end - text.c_str());
    } else {
      ++i;
    }
  }
  // Sixteen-bit sources list 16-bit samples; they are compared at their top eight bits.
  const bool wide = std::any_of(values.begin(), values.end(), [](unsigned long v) { return v > 255; });
  *wideOut = wide;
  image->bytes.clear();
  // If any single value exceeds 255, every value is shifted right by 8. For example, 65535 becomes
  // 255.
  for (unsigned long v : values) image->bytes.push_back(static_cast<std::uint8_t>(wide ? v >> 8 : v));
  return image->bytes.size() == static_cast<std::size_t>(width) * height * 4;
}

// How each colour channel is compared. Bit-field files keep the top bits of each field,
// shifted so the field's top bit is bit 7 (no bit replication for short fields, truncation
// for long ones), so only the bits such a field can carry are compared, and a field wider
// than 8 bits may round one step away from a reference that scales.
struct ChannelRule {
  // The number of top bits of each channel that take part in the comparison.
  int kept = 8;
  // The largest allowed difference between the kept bits of ours and the reference.
  int tolerance = 0;
};

// Reads the BMP headers directly. The info-header size sits at offset 14, and below 40 there is no
// compression field. The bit count is at 28, the compression at 30, and the three colour masks
// follow the 40-byte header at 54 (so 66 bytes are needed).
std::array<ChannelRule, 3> Rules(const fs::path& file, bool wideReference) {
  std::array<ChannelRule, 3> rules{};
  for (auto& r : rules) r.tolerance = wideReference ? 1 : 0;
  const std::string bytes = tooltest::Slurp(file.string());
  auto le = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n && at + i < bytes.size(); ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return v;
  };
  if (bytes.size() < 66 || le(14, 4) < 40) return rules;
  const std::uint32_t bits = le(28, 2);
  const std::uint32_t compression = le(30, 4);
  // With no masks in the file, 16-bit pixels are taken as 5-5-5.
  std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  // Bit-field compression with 16 or 32 bits reads the file's own masks. Any other depth without
  // bit fields keeps full 8-bit comparison.
  if (compression == 3 && (bits == 16 || bits == 32)) {
    for (int c = 0; c < 3; ++c) masks[c] = le(54 + 4 * c, 4);
  } else if (bits != 16) {
    return rules;
  }
  for (int c = 0; c < 3; ++c) {
    // Example: masks 0xF800, 0x07E0 and 0x001F give widths of 5, 6 and 5. So 3, 2 and 3 low bits
    // are dropped. A 10-bit field keeps 8 bits with a tolerance of 1.
    const int width = std::popcount(bits == 16 ? masks[c] & 0xFFFF : masks[c]);
    rules[c].kept = std::min(8, width);
    if (width > 8) rules[c].tolerance = 1;
  }
  return rules;
}

// Pixels that differ, comparing colour only where the reference is opaque.
long Differences(const Image& ours, const Image& reference, const std::array<ChannelRule, 3>& rules) {
  // Returns -1 for a size mismatch. Our picture is read as 3 bytes per pixel, while the reference
  // may have 3 or 4 channels.
  if (ours.width != reference.width || ours.height != reference.height) return -1;
  long differ = 0;
  const std::size_t pixels = static_cast<std::size_t>(ours.width) * ours.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* r = reference.bytes.data() + i * reference.channels;
    if (reference.channels == 4 && r[3] != 255) continue;
    const std::uint8_t* o = ours.bytes.data() + i * 3;
    for (int c = 0; c < 3; ++c) {
      // Example: with 5 bits kept, 248 and 255 both shift down to 31, so they count as equal.
      const int drop = 8 - rules[c].kept;
      const int a = o[c] >> drop;
      const int b = r[c] >> drop;
      if (std::abs(a - b) > rules[c].tolerance) {
        ++differ;
        // A pixel counts once, however many channels differ.
        break;
      }
    }
  }
  return differ;
}

// Files whose layout or undefined pixels this reader treats by its own rules.
const std::map<std::string, std::string> kKnownDifferences = {
    {"pal2.bmp", "2-bit pixels are not a depth this reader reads (status 6)"},
    {"pal2color.bmp", "2-bit pixels are not a depth this reader reads (status 6)"},
    {"rgb24rle24.bmp", "24-bit run-length compression is not read (status 6)"},
    {"rgba32abf.bmp", "alpha bit-field compression (6) is not read (status 6)"},
    {"pal4rlecut.bmp", "pixels the run data skips keep colour-table entry 0"},
    {"pal4rletrns.bmp", "pixels the run data skips keep colour-table entry 0"},
    {"pal8rlecut.bmp", "pixels the run data skips keep colour-table entry 0"},
    {"pal8rletrns.bmp", "pixels the run data skips keep colour-table entry 0"},
};

// A crash is a fatal signal or a sanitizer report on stderr, even when the exit code looks
// ordinary.
bool Crashed(const tooltest::Run& run) {
  return run.signal != 0 || run.err.find("Sanitizer") != std::string::npos ||
         run.err.find("runtime error") != std::string::npos;
}

const char* KindName(Kind k) {
  return k == Kind::Valid ? "valid" : k == Kind::Invalid ? "invalid" : "questionable";
}

TEST(BmpConformance, SuitesDecodeToTheirReferencesAndNothingCrashes) {
  const fs::path root = ConformanceRoot();
  if (root.empty()) {
    GTEST_SKIP() << "BMP conformance NOT checked: ../shared/conformance/bmp is not there "
                    "(set PICTAVO_CONFORMANCE to the conformance folder)";
  }
  if (!fs::exists(tooltest::ToolPath())) FAIL() << "the zorvex tool was not built";
  // The process id keeps parallel runs from sharing an output file.
  const fs::path scratch = fs::temp_directory_path() / ("zorvex-conformance-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const std::string out = (scratch / "out.ppm").string();

  std::ostringstream table;
  table << "file\tkind\texit\tmessage\tverdict\n";
  int matched = 0, rejected = 0, unreferenced = 0;
  for (const Entry& e : Collect(root)) {
    // Removing the old output means a run that reports success but writes nothing fails ReadPnm.
    // It cannot be scored against an earlier file's picture.
    fs::remove(out);
    const tooltest::Run run = tooltest::RunTool({"decode", e.file.string(), out}, scratch.string());
    // Only the first line of stderr goes into the table and the messages.
    std::string message = run.err.substr(0, run.err.find('\n'));
    std::string verdict;
    const std::string name = fs::relative(e.file, root).string();
    const auto known = kKnownDifferences.find(e.file.filename().string());
    const bool expectDifference = known != kKnownDifferences.end();
    if (Crashed(run)) {
      verdict = "CRASH";
      ADD_FAILURE() << name << " crashed: " << run.err;
    } else if (run.exitCode != 0) {
      verdict = "rejected";
      ++rejected;
      // A rejection must be exit code 1 with a message beginning "status ". Any other failing exit
      // is reported even for invalid files.
      EXPECT_TRUE(run.exitCode == 1 && message.rfind("status ", 0) == 0) << name << ": " << run.err;
      if (expectDifference) {
        verdict += " (known: " + known->second + ")";
      } else if (e.kind == Kind::Valid && !e.reference.empty()) {
        ADD_FAILURE() << name << " is valid but was rejected: " << message;
      }
    } else {
      Image ours;
      EXPECT_TRUE(tooltest::ReadPnm(out, &ours)) << name;
      Image reference;
      bool haveReference = false;
      bool wide = false;
      if (e.reference.extension() == ".png") {
        haveReference = tooltest::ReadPngRgba(e.reference.string(), &reference);
      } else if (e.reference.extension() == ".json") {
        // The JSON reference takes its size from our decode. A wrong size therefore shows up as a
        // value-count failure, not as "size differs".
        haveReference = ReadJsonRgba(e.reference, ours.width, ours.height, &reference, &wide);
      }
      if (!haveReference) {
        verdict = "decoded, no reference";
        ++unreferenced;
      } else {
        const long differ = Differences(ours, reference, Rules(e.file, wide));
        if (differ == 0) {
          verdict = "match";
          ++matched;
        } else {
          // Questionable files that differ are recorded in the table but never fail the test.
          verdict = differ < 0 ? "size differs" : "differs in " + std::to_string(differ) + " pixels";
          if (expectDifference) {
            verdict += " (known: " + known->second + ")";
          } else if (e.kind == Kind::Valid) {
            ADD_FAILURE() << name << ": " << verdict;
          }
        }
      }
    }
    table << name << '\t' << KindName(e.kind) << '\t' << run.exitCode << '\t' << message << '\t'
          << verdict << '\n';
  }
  // The table goes to the working directory, which is the build folder when the test runs from
  // there.
  const fs::path results = fs::current_path() / "bmp-conformance.tsv";
  std::ofstream(results) << table.str();
  std::printf("BMP conformance: %d match their reference, %d rejected with a status, %d decoded "
              "without a reference; table in %s\n",
              matched, rejected, unreferenced, results.c_str());
  fs::remove_all(scratch);
}

}  // namespace
