// pictavo-registry on pipes, folders and devices: nothing it is given or finds is waited on.
#include "tools/zorvex/ToolRunner.h"
#include "imaging/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

const std::string kTool = tooltest::BuiltToolPath("pictavo-registry/pictavo-registry");

class RegistryTool : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTool)) FAIL() << "pictavo-registry was not built: " << kTool;
    dir_ = fs::path(picture_.Path()).parent_path();
    scratch_ = dir_ / "scratch";
    fs::create_directory(scratch_);
    ASSERT_EQ(mkfifo((dir_ / "a.jpg").c_str(), 0600), 0);
    fs::create_directory(dir_ / "b.bmp");
  }
  // A file named like a picture that holds none; it keeps the folder to itself.
  testsupport::TempFile picture_{"c.png", std::vector<BYTE>(64, 0x33)};
  fs::path dir_;
  fs::path scratch_;
};

// A run still going after 20 seconds is killed and fails.
TEST_F(RegistryTool, ListingRefusesWhatIsNotARegularFile) {
  fs::create_symlink(dir_ / "a.jpg", dir_ / "link.dat");
  for (const fs::path& path : {dir_ / "a.jpg", dir_ / "b.bmp", fs::path("/dev/null"), dir_ / "link.dat"}) {
    const auto run = tooltest::RunProgram(kTool, {"list", path.string()}, scratch_.string(), 20);
    EXPECT_EQ(run.signal, 0) << path << " was waited on";
    EXPECT_EQ(run.exitCode, 1) << path;
    EXPECT_EQ(run.err, "pictavo-registry: " + path.string() + " cannot be opened\n");
  }
}

TEST_F(RegistryTool, BuildingPassesOverPipesAndFoldersNamedLikePictures) {
  const auto run = tooltest::RunProgram(kTool, {"build", dir_.string(), "--out", (scratch_ / "r.dat").string()},
                                        scratch_.string(), 20);
  EXPECT_EQ(run.signal, 0) << "the build waited";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("a.jpg cannot be opened: no thumbnail"), std::string::npos) << run.err;
}

}  // namespace
