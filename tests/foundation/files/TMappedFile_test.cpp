/*
 * Checks TMappedFile, which opens a file with TFile flags and maps it either whole at construction
 * or through views added on request. It also checks NextMinimalStandard and PickHeap's spread over
 * three heaps. Failures go through Raised, which joins a TException's message and code. The
 * non-regular targets come from MakeNonRegularFiles, and each attempt on them must complete within
 * FinishesWithoutHelp, which is also given the pipe paths.
 */
#include "foundation/files/TMappedFile.h"

#include "foundation/errors/TException.h"
#include "foundation/memory/TMemoryHeap.h"
#include "support/NonRegularFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

TPath PathOf(const std::string& text) { return TPath(text.c_str()); }

off_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

std::string Raised(const std::function<void()>& work) {
  try {
    work();
  } catch (const TException& e) {
    return std::string(e.Message()) + " | " + std::to_string(e.Code());
  }
  return "none";
}

class MappedFileTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return m_folder / name; }
  TempFolder m_folder;
};

// Pipes, sockets, devices and folders, also behind links, are never opened as files nor
// mapped: each attempt fails at once as a file that cannot be opened.
TEST_F(MappedFileTest, WhatIsNotARegularFileCannotBeOpenedNorMapped) {
  // targets[0] is taken as the pipe path handed to FinishesWithoutHelp, and /dev/null is added as
  // a device.
  std::vector<NonRegularFile> targets = MakeNonRegularFiles(m_folder, "reg.dat");
  targets.push_back({"device", "/dev/null"});
  const std::vector<std::string> pipes = {targets[0].path};
  struct Attempt {
    const char* name;
    std::function<void(const TPath&)> run;
  };
  const Attempt attempts[] = {
      {"read", [](const TPath& p) { TFile file(p, OpenRead); }},
      {"read and write", [](const TPath& p) { TFile file(p, 0); }},
      {"create", [](const TPath& p) { TFile file(p, OpenWrite | OpenCreate); }},
      {"multimedia read", [](const TPath& p) { TFile file(p, OpenRead | UseMmio); }},
      {"registry mapping",
       [](const TPath& p) { TMappedFile mapped(p, OpenRead | RandomAccess, true); }},
  };
  for (const NonRegularFile& target : targets) {
    // Every attempt, create included, must fail with the path followed by the opened or created
    // wording.
    const std::string opened = "\nAn error occurred. This file could not be ";
    for (const Attempt& attempt : attempts) {
      SCOPED_TRACE(std::string(target.kind) + ", " + attempt.name);
      std::string raised;
      EXPECT_TRUE(FinishesWithoutHelp(
          [&] { raised = Raised([&] { attempt.run(PathOf(target.path)); }); }, pipes));
      EXPECT_NE(raised.find(target.path + opened), std::string::npos) << raised;
    }
    bool quiet = true;
    EXPECT_TRUE(FinishesWithoutHelp(
        [&] {
          TFile file;
          quiet = file.Open(PathOf(target.path), OpenRead | Quiet);
        },
        pipes));
    // With Quiet the same open returns false instead of throwing.
    EXPECT_FALSE(quiet) << target.kind;
    struct stat info {};
    ASSERT_EQ(stat(target.path.c_str(), &info), 0) << target.kind;
    EXPECT_FALSE(S_ISREG(info.st_mode)) << target.kind << " was replaced by a file";
  }
}

TEST_F(MappedFileTest, ReadsAWholeFileTheWayTheRegistryIsRead) {
  m_folder.File("reg.dat", 5000);
  // Mapping the whole file at construction gives a view over all 5000 bytes. The fixture's content
  // reads as 'x' at both ends.
  TMappedFile mapped(PathOf(At("reg.dat")), OpenRead | RandomAccess, true);
  ASSERT_NE(mapped.BaseAddress(), nullptr);
  EXPECT_EQ(mapped.ViewSize(), 5000u);
  EXPECT_EQ(mapped.GetSize(), 5000u);
  EXPECT_EQ(mapped.InitialSize(), 5000u);
  const char* bytes = static_cast<const char*>(mapped.BaseAddress());
  EXPECT_EQ(bytes[0], 'x');
  EXPECT_EQ(bytes[4999], 'x');
  // Shortening the file behind the reader's back does not bring the reader down: what the
  // file no longer has reads as zeros.
  ASSERT_EQ(truncate(At("reg.dat").c_str(), 0), 0);
  EXPECT_EQ(bytes[4999], 0);
  EXPECT_EQ(bytes[0], 0);
}

TEST_F(MappedFileTest, AReadOnlyMappingOfAnEmptyFileRaises18021AndKeepsTheFile) {
  m_folder.File("empty.dat", 0);
  // An empty file cannot be mapped read-only: the error has no path prefix and code EINVAL, and
  // the file stays at size 0. A missing file fails at the open instead, with the path first.
  EXPECT_EQ(Raised([&] { TMappedFile(PathOf(At("empty.dat")), OpenRead, true); }),
            "Unknown file error: Unable to create mapped file. | " + std::to_string(EINVAL));
  EXPECT_EQ(SizeOf(At("empty.dat")), 0);
  EXPECT_EQ(Raised([&] { TMappedFile(PathOf(At("missing.dat")), OpenRead, true); }).substr(0, At("missing.dat").size()),
            At("missing.dat"));
}

TEST_F(MappedFileTest, AWritableMappingOfANewFileWithAMaximumSizesTheFile) {
  {
    // Given a maximum of 4096, a writable mapping sizes the new file to 4096, and bytes written
    // through the view are in the file once the mapping is gone.
    TMappedFile mapped(PathOf(At("new.dat")), OpenCreate | OpenReadWrite, true, 4096);
    EXPECT_EQ(mapped.ViewSize(), 4096u);
    EXPECT_EQ(SizeOf(At("new.dat")), 4096);
    std::memcpy(mapped.BaseAddress(), "written", 7);
  }
  EXPECT_EQ(SizeOf(At("new.dat")), 4096);
  FILE* in = fopen(At("new.dat").c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char start[8] = {};
  ASSERT_EQ(fread(start, 1, 7, in), 7u);
  fclose(in);
  EXPECT_STREQ(start, "written");
}

TEST_F(MappedFileTest, NoViewWithoutTheMapWholeFlagAndViewsOnRequest) {
  m_folder.File("v.dat", 3 * 4096);
  // Without whole mapping, nothing is mapped until AddView(offset, size) is called. End is offset
  // plus size, 4096 + 100 = 4196.
  TMappedFile mapped(PathOf(At("v.dat")), OpenRead, false);
  EXPECT_EQ(mapped.BaseAddress(), nullptr);
  EXPECT_EQ(mapped.ViewSize(), 0u);
  TMappedView* view = mapped.AddView(4096, 100);
  EXPECT_EQ(view->Size(), 100u);
  EXPECT_EQ(view->End(), 4196u);
  EXPECT_TRUE(view->IsMapped());
  EXPECT_EQ(mapped.ViewSize(), 100u);
  // Offset 100, unlike 4096, is refused, as is a 4-page view of a 3-page file. Both fail with
  // EINVAL and add no view.
  EXPECT_EQ(Raised([&] { mapped.AddView(100, 10); }),
            "Unknown file error: Unable to create mapped file. | " + std::to_string(EINVAL));
  EXPECT_EQ(Raised([&] { mapped.AddView(0, 4 * 4096); }),
            "Unknown file error: Unable to create mapped file. | " + std::to_string(EINVAL));
  EXPECT_EQ(mapped.Views().Count(), 1);
}

TEST_F(MappedFileTest, AFailedConstructionLeavesNothingBehind) {
  m_folder.File("held.dat", 10);
  {
    TFile holder(PathOf(At("held.dat")), OpenReadWrite | ShareNone);
    // While the file is held exclusively, mapping fails with the sharing message, and the file
    // keeps its 10 bytes.
    std::string message = Raised([&] { TMappedFile(PathOf(At("held.dat")), OpenRead, true); });
    EXPECT_EQ(message.rfind(At("held.dat") + "\nThis file could not be accessed.", 0), 0u) << message;
    EXPECT_EQ(SizeOf(At("held.dat")), 10);
  }
  // A file this construction created is removed again when the mapping fails.
  EXPECT_NE(Raised([&] { TMappedFile(PathOf(At("made.dat")), OpenCreate | OpenRead, true); }), "none");
  EXPECT_EQ(SizeOf(At("made.dat")), -1);
  // Summing the blocks in use over all three heaps before and after a failed construction shows
  // that nothing allocated along the way is left behind.
  std::size_t before = HeapAh1().BlocksInUse() + HeapAh2().BlocksInUse() + DefaultHeap().BlocksInUse();
  EXPECT_NE(Raised([&] { TMappedFile(PathOf(At("empty.dat")), OpenCreate | OpenRead, true); }), "none");
  EXPECT_EQ(HeapAh1().BlocksInUse() + HeapAh2().BlocksInUse() + DefaultHeap().BlocksInUse(), before);
}

TEST_F(MappedFileTest, DestructionClosesAndHonoursDeleteAtClose) {
  m_folder.File("tmp.dat", 100);
  {
    // DeleteAtClose also applies to a mapped file, which is gone once the mapping is destroyed.
    TMappedFile mapped(PathOf(At("tmp.dat")), OpenRead | DeleteAtClose, true);
    EXPECT_EQ(mapped.ViewSize(), 100u);
  }
  EXPECT_EQ(SizeOf(At("tmp.dat")), -1);
}

TEST(PickHeap, MinimalStandardSequence) {
  // The published check value: from seed 1, the 10,000th state is 1043618065.
  std::int32_t state = 1;
  for (int i = 0; i < 10000; ++i) state = NextMinimalStandard(state);
  EXPECT_EQ(state, 1043618065);
  EXPECT_EQ(NextMinimalStandard(2147483646), 2147466840);  // the largest state stays in range
}

TEST(PickHeap, SpreadsOverTheThreeHeaps) {
  int counts[3] = {};
  // With 300 picks, more than 50 per heap means each heap gets a share not far below a third.
  for (int i = 0; i < 300; ++i) {
    TMemoryHeap* heap = &PickHeap();
    counts[heap == &HeapAh1() ? 0 : heap == &HeapAh2() ? 1 : 2]++;
  }
  for (int c : counts) EXPECT_GT(c, 50);
}

}  // namespace
