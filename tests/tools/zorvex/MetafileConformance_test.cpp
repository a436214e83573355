// Renders every WMF and EMF of the shared conformance suites with `zorvex decode`, at the
// size the viewer uses. Every file must end in a picture or a status, never a crash; files
// that are not damaged on purpose must render; the one reference of the EMF suites must show
// the same drawing. A results table (size and a hash of the pixels per file) is written to
// the build folder for review.
#include "ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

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

bool Crashed(const tooltest::Run& run) {
  return run.signal != 0 || run.err.find("Sanitizer") != std::string::npos ||
         run.err.find("runtime error") != std::string::npos;
}

std::uint64_t Hash(const Image& image) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::uint8_t b : image.bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Share of the picture's pixels that are pure-ish red, where the picture is opaque.
double RedShare(const Image& image) {
  long red = 0, opaque = 0;
  for (std::size_t i = 0; i + image.channels - 1 < image.bytes.size(); i += image.channels) {
    if (image.channels == 4 && image.bytes[i + 3] < 128) continue;
    ++opaque;
    red += image.bytes[i] > 200 && image.bytes[i + 1] < 60 && image.bytes[i + 2] < 60;
  }
  return opaque ? static_cast<double>(red) / static_cast<double>(image.width * image.height) : 0;
}

std::int64_t Le(const std::string& b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(at + i < b.size() ? b[at + i] : 0);
  return bytes == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
}

// The size the viewer renders a file at, from its header (the library's sizing rules, for
// the screen's 96 dots per inch); 0 when the header gives none.
std::int64_t ViewerPixels(const std::string& b) {
  if (Le(b, 0, 4) == static_cast<std::int32_t>(0x9AC6CDD7u)) {
    const double inch = static_cast<double>(static_cast<std::uint16_t>(Le(b, 14, 2)));
    if (inch == 0) return 0;
    const double w = (Le(b, 10, 2) - Le(b, 6, 2)) * 2540.0 / inch * 0.00039368528798078815 * 96;
    const double h = (Le(b, 12, 2) - Le(b, 8, 2)) * 2540.0 / inch * 0.00039368528798078815 * 96;
    return static_cast<std::int64_t>(std::abs(w)) * static_cast<std::int64_t>(std::abs(h));
  }
  if (Le(b, 0, 4) == 1 && b.size() >= 88) {
    const double kx = static_cast<double>(Le(b, 72, 4)) / (static_cast<double>(Le(b, 80, 4)) * 100.0);
    const double ky = static_cast<double>(Le(b, 76, 4)) / (static_cast<double>(Le(b, 84, 4)) * 100.0);
    const double w = std::trunc(Le(b, 32, 4) * kx) - std::trunc(Le(b, 24, 4) * kx);
    const double h = std::trunc(Le(b, 36, 4) * ky) - std::trunc(Le(b, 28, 4) * ky);
    if (!std::isfinite(w) || !std::isfinite(h)) return 0;
    return static_cast<std::int64_t>(std::min(std::abs(w) * std::abs(h), 1e15));
  }
  return 37 * 37;
}

// Pictures larger than this are listed but not rendered here: the sanitizer build takes
// tens of seconds over each (the library's own tests cover large sizes and their refusal).
constexpr std::int64_t kLargestRendered = 4000 * 3000;

TEST(MetafileConformance, SuitesRenderAndNothingCrashes) {
  const fs::path root = ConformanceRoot();
  if (root.empty() || !fs::is_directory(root / "wmf") || !fs::is_directory(root / "emf")) {
    GTEST_SKIP() << "metafile conformance NOT checked: ../shared/conformance/wmf and emf are not there "
                    "(set PICTAVO_CONFORMANCE to the conformance folder)";
  }
  if (!fs::exists(tooltest::ToolPath())) FAIL() << "the zorvex tool was not built";
  const fs::path scratch = fs::temp_directory_path() / ("zorvex-metafiles-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  const std::string out = (scratch / "out.ppm").string();

  std::vector<fs::path> files;
  for (const char* folder : {"wmf", "emf"}) {
    for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
      if (e.is_regular_file() && (ext == ".wmf" || ext == ".emf")) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  std::ostringstream table;
  table << "file\texit\tmessage\twidth\theight\tpixel hash\n";
  int rendered = 0, rejected = 0, large = 0;
  for (const fs::path& file : files) {
    const std::string name = fs::relative(file, root).string();
    const bool damagedOnPurpose = name.find("corrupted") != std::string::npos;
    if (ViewerPixels(tooltest::Slurp(file.string())) > kLargestRendered) {
      ++large;
      table << name << "\t-\tnot rendered here: larger than " << kLargestRendered << " pixels\t\t\t\n";
      continue;
    }
    fs::remove(out);
    const tooltest::Run run = tooltest::RunTool({"decode", file.string(), out}, scratch.string());
    // Qt may warn before the tool's own line; the outcome is the line that gives the status.
    const std::size_t statusAt = run.err.find("status ");
    const std::string message =
        statusAt == std::string::npos ? run.err.substr(0, run.err.find('\n'))
                                      : run.err.substr(statusAt, run.err.find('\n', statusAt) - statusAt);
    Image ours;
    if (Crashed(run)) {
      ADD_FAILURE() << name << " crashed: " << run.err;
      table << name << "\tCRASH\t\t\t\t\n";
      continue;
    }
    if (run.exitCode != 0) {
      ++rejected;
      EXPECT_TRUE(run.exitCode == 1 && message.rfind("status ", 0) == 0) << name << ": " << run.err;
      EXPECT_TRUE(damagedOnPurpose) << name << " was rejected: " << message;
      table << name << '\t' << run.exitCode << '\t' << message << "\t\t\t\n";
      continue;
    }
    ++rendered;
    ASSERT_TRUE(tooltest::ReadPnm(out, &ours)) << name;
    EXPECT_GT(ours.width, 0) << name;
    EXPECT_GT(ours.height, 0) << name;
    table << name << "\t0\t\t" << ours.width << '\t' << ours.height << '\t' << std::hex << Hash(ours) << std::dec
          << '\n';
    // The EMF suite's one reference: a red disc that fills its square picture.
    if (name == "emf/pillow/Tests/images/drawing.emf") {
      Image reference;
      ASSERT_TRUE(tooltest::ReadPngRgba((file.parent_path() / "drawing_emf_ref.png").string(), &reference));
      EXPECT_EQ(ours.width, ours.height);
      EXPECT_NEAR(RedShare(ours), RedShare(reference), 0.03) << name;
    }
  }
  const fs::path results = fs::current_path() / "metafile-conformance.tsv";
  std::ofstream(results) << table.str();
  std::printf("metafile conformance: %zu files: %d rendered, %d rejected with a status, %d too large to render "
              "here; table in %s\n",
              files.size(), rendered, rejected, large, results.c_str());
  fs::remove_all(scratch);
}

}  // namespace
