/*
 * Checks TFile's open flags, error reporting, reading, writing, seeking and sizing, and the free
 * path functions Exists, GetAttributes, SetAttributes and Delete, on real files in a temporary
 * folder. Raised runs a call and turns any TException into its message text plus its code. Each
 * failure case is therefore compared as one string holding both the path-prefixed message and the
 * errno-style code. Results are read back through stat and std::ifstream rather than TFile, so
 * they show what any other reader of the file would see.
 */
#include "foundation/files/TFile.h"

#include "foundation/errors/TException.h"
#include "foundation/text/TNarrowString.h"
#include "platform/kernel/FileIo.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

TPath PathOf(const std::string& text) { return TPath(text.c_str()); }

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

off_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Read-only here means that no write bit is set for owner, group or others (mask 0222).
bool IsReadOnly(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

// Runs `open` and returns the message id it raised (by its text) and the code, or "none".
std::string Raised(const std::function<void()>& open) {
  try {
    open();
  } catch (const TException& e) {
    return std::string(e.Message()) + " | " + std::to_string(e.Code());
  }
  return "none";
}

class FileTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return m_folder / name; }
  TempFolder m_folder;
};

TEST_F(FileTest, FlagsZeroOpenAnExistingFileForReadingAndWritingSharedForReading) {
  m_folder.File("data.bin", 4);
  // Flags 0 is expected to become OpenReadWrite | ShareRead. Writing 6 bytes over the existing
  // 4-byte file extends it to 6.
  TFile file(PathOf(At("data.bin")), 0);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Flags(), OpenReadWrite | ShareRead);
  file.Write("abcdef", 6);
  EXPECT_EQ(file.Position(), 6);
  // The origin argument counts from the start (0), the current position (1) or the end (2), and
  // the call returns the new position.
  EXPECT_EQ(file.Seek(0, 0, true), 0);
  char buffer[8] = {};
  LONG read = 0;
  // Asking for 8 bytes when only 6 remain still succeeds and reports 6 in read.
  EXPECT_TRUE(file.Read(buffer, 8, true, &read));
  EXPECT_EQ(read, 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(file.GetSize(), 6u);
  // Others may read while it is open, not take it for themselves.
  TFile reader(PathOf(At("data.bin")), OpenRead | ShareReadWrite);
  EXPECT_TRUE(reader.IsOpen());
}

TEST_F(FileTest, OpeningAMissingFileRaises18000WithThePathOrFailsQuietly) {
  std::string path = At("missing.jpg");
  // The expected text is the path, a newline and the open message, with ENOENT as the code.
  std::string expected = path + "\nAn error occurred. This file could not be opened. | " +
                         std::to_string(ENOENT);
  TFile file;
  EXPECT_EQ(Raised([&] { file.Open(PathOf(path), OpenRead); }), expected);
  EXPECT_FALSE(file.IsOpen());
  // Quiet turns the same failure into a false return instead of a throw.
  EXPECT_FALSE(file.Open(PathOf(path), OpenRead | Quiet));
  // Creating inside a missing folder fails with the "created" wording rather than the "opened"
  // wording.
  EXPECT_EQ(Raised([&] { TFile(PathOf(At("no/such/dir/x")), OpenCreate | OpenWrite); }),
            At("no/such/dir/x") + "\nAn error occurred. This file could not be created. | " +
                std::to_string(ENOENT));
}

TEST_F(FileTest, AFileHeldExclusivelyRaises18025) {
  m_folder.File("held.dat", 3);
  TFile holder(PathOf(At("held.dat")), OpenReadWrite | ShareNone);
  ASSERT_TRUE(holder.IsOpen());
  std::string message = Raised([&] { TFile(PathOf(At("held.dat")), OpenRead); });
  // Only the start of the message is fixed, while the code must be kErrorSharingViolation.
  EXPECT_EQ(message.rfind(At("held.dat") + "\nThis file could not be accessed. It is already", 0), 0u)
      << message;
  EXPECT_NE(message.find(" | " + std::to_string(kErrorSharingViolation)), std::string::npos);
  // A refused create leaves the holder's data alone.
  EXPECT_NE(Raised([&] { TFile(PathOf(At("held.dat")), OpenCreate | OpenWrite); }), "none");
  EXPECT_EQ(SizeOf(At("held.dat")), 3);
  holder.Close();
  // Once the holder closes, even an exclusive open succeeds, so the earlier refusal came from the
  // holder's handle.
  TFile later(PathOf(At("held.dat")), OpenRead | ShareNone);
  EXPECT_TRUE(later.IsOpen());
}

TEST_F(FileTest, CreateTempPicksTheFirstFreeName) {
  m_folder.File("XX0.$$$");
  m_folder.File("XX1.$$$");
  // CreateTemp takes a folder as its path and names the file XX<n>.$$$ with the first unused n.
  // XX0 and XX1 already exist, so n is 2, and the new file is empty.
  TFile temp(PathOf(m_folder.Path()), CreateTemp | OpenWrite);
  ASSERT_TRUE(temp.IsOpen());
  EXPECT_EQ(std::string(TNarrowString(temp.Path().Text()).View()), At("XX2.$$$"));
  EXPECT_EQ(SizeOf(At("XX2.$$$")), 0);
  // A missing folder raises code 0, and its message carries no path.
  EXPECT_EQ(Raised([&] { TFile(PathOf(At("missing")), CreateTemp | OpenWrite); }),
            "Invalid directory name. | 0");
  // MakeTempFileName builds the name from a prefix and an extension in the same way. pic0.jpg is
  // free, so it is the result.
  TPath name = MakeTempFileName(TString(m_folder.Path().c_str()).Chars(), u"pic", u"jpg");
  EXPECT_EQ(std::string(TNarrowString(name.Text()).View()), At("pic0.jpg"));
}

TEST_F(FileTest, OverrideReadOnlyAllowsWritingAndRestoresTheAttribute) {
  m_folder.File("ro.txt", 2);
  chmod(At("ro.txt").c_str(), 0444);
  {
    // OverrideReadOnly clears the read-only mode while the file is open and puts it back at close.
    // Writing therefore works, yet the file ends read-only with the new contents.
    TFile file(PathOf(At("ro.txt")), OpenWrite | OverrideReadOnly);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(IsReadOnly(At("ro.txt")));
    file.Write("new", 3);
  }
  EXPECT_TRUE(IsReadOnly(At("ro.txt")));
  EXPECT_EQ(Contents(At("ro.txt")), "new");
}

TEST_F(FileTest, DeleteAtCloseRemovesEvenAReadOnlyFile) {
  m_folder.File("gone.txt", 2);
  chmod(At("gone.txt").c_str(), 0444);
  {
    // DeleteAtClose removes the file even though its mode has no write bits. DeleteOnClose,
    // checked below, has the same effect on a writable open.
    TFile file(PathOf(At("gone.txt")), OpenRead | DeleteAtClose);
    ASSERT_TRUE(file.IsOpen());
  }
  EXPECT_EQ(SizeOf(At("gone.txt")), -1);
  m_folder.File("platform.txt", 2);
  { TFile file(PathOf(At("platform.txt")), OpenWrite | DeleteOnClose); }
  EXPECT_EQ(SizeOf(At("platform.txt")), -1);
}

TEST_F(FileTest, ReadOfZeroAndOfANegativeCount) {
  m_folder.File("r.bin", 5);
  TFile file(PathOf(At("r.bin")), OpenRead);
  char buffer[4];
  LONG read = 99;
  // A count of zero succeeds and sets read to 0. A negative count fails and sets read to -1, and
  // when asked to raise it throws a message that names the path.
  EXPECT_TRUE(file.Read(buffer, 0, true, &read));
  EXPECT_EQ(read, 0);
  EXPECT_FALSE(file.Read(buffer, -3, false, &read));
  EXPECT_EQ(read, -1);
  EXPECT_NE(Raised([&] { file.Read(buffer, -3, true, &read); }).find("unable to read properly " + At("r.bin")),
            std::string::npos);
}

TEST_F(FileTest, UnbufferedWritesWithTrackSizeEndAtTheLogicalSize) {
  std::string data(1000, 'q');
  {
    // Unbuffered writes go out in whole pages, so after 1000 bytes the position is one page.
    // TrackSize keeps the logical size at 1000, and the file ends at that size.
    TFile file(PathOf(At("nb.bin")), OpenCreate | OpenWrite | NoBuffering | TrackSize);
    file.Write(data.data(), 1000);
    EXPECT_EQ(file.Position(), static_cast<LONG>(GetPageSize()));
    EXPECT_EQ(file.LogicalSize(), 1000);
  }
  EXPECT_EQ(SizeOf(At("nb.bin")), 1000);
  EXPECT_EQ(Contents(At("nb.bin")), data);
}

TEST_F(FileTest, BufferedWritesReachTheFileInChunksAndAtClose) {
  // One and a half chunks: only the full chunk reaches the file at once, and the rest must still
  // arrive by the time the file is closed.
  std::string data(3 * TFile::kChunkSize / 2, 'z');
  {
    TFile file(PathOf(At("chunks.bin")), OpenCreate | OpenWrite);
    file.WriteBuffered(data.data(), static_cast<LONG>(data.size()));
    EXPECT_EQ(SizeOf(At("chunks.bin")), TFile::kChunkSize);  // one full chunk written
  }
  EXPECT_EQ(Contents(At("chunks.bin")), data);  // the partial chunk was not dropped
}

TEST_F(FileTest, SeekSetSizeAndTheirFailures) {
  TFile file(PathOf(At("s.bin")), OpenCreate | OpenReadWrite);
  // SetSize returns the new size. From a size of 100, seeking -10 from the end gives 90 and then
  // +5 from there gives 95.
  EXPECT_EQ(file.SetSize(100), 100);
  EXPECT_EQ(file.GetSize(), 100u);
  EXPECT_EQ(file.Seek(-10, 2, true), 90);
  EXPECT_EQ(file.Seek(5, 1, true), 95);
  // A seek before the start returns -1 when not raising. When raising, it throws the seek message
  // with EINVAL.
  EXPECT_EQ(file.Seek(-1, 0, false), -1);
  EXPECT_EQ(Raised([&] { file.Seek(-1, 0, true); }),
            "The program was unable to seek properly on this drive/partition. If this problem "
            "persists, please check the integrity of the disk, it might be damaged. | " +
                std::to_string(EINVAL));
  // A negative size is refused with an exception whose text is not checked.
  EXPECT_NE(Raised([&] { file.SetSize(-5); }), "none");
}

TEST_F(FileTest, MultimediaStreams) {
  {
    // With UseMmio, reads, writes, seeks and GetSize must give the same results as on a plain
    // file.
    TFile file(PathOf(At("m.bin")), OpenCreate | OpenReadWrite | UseMmio);
    ASSERT_TRUE(file.IsOpen());
    file.Write("0123456789", 10);
    EXPECT_EQ(file.Seek(4, 0, true), 4);
    EXPECT_EQ(file.GetSize(), 10u);
    EXPECT_EQ(file.Seek(0, 1, true), 4);  // GetSize left the position alone
    char buffer[3];
    LONG read = 0;
    EXPECT_TRUE(file.Read(buffer, 3, true, &read));
    EXPECT_EQ(read, 3);
    EXPECT_EQ(std::string(buffer, 3), "456");
  }
  EXPECT_EQ(Contents(At("m.bin")), "0123456789");
  { TFile file(PathOf(At("m.bin")), OpenRead | UseMmio | DeleteOnClose); }
  EXPECT_EQ(SizeOf(At("m.bin")), -1);
}

TEST_F(FileTest, PathUtilities) {
  m_folder.File("f.txt");
  m_folder.Folder("dir");
  // Exists checks the kind: ExistsFile is true only for files, ExistsFolder only for folders, and
  // ExistsAny for either, while a missing or empty path gives false.
  EXPECT_TRUE(Exists(PathOf(At("f.txt")), ExistsFile));
  EXPECT_FALSE(Exists(PathOf(At("f.txt")), ExistsFolder));
  EXPECT_TRUE(Exists(PathOf(At("dir")), ExistsFolder));
  EXPECT_FALSE(Exists(PathOf(At("dir")), ExistsFile));
  EXPECT_TRUE(Exists(PathOf(At("dir")), ExistsAny));
  EXPECT_FALSE(Exists(PathOf(At("none")), ExistsAny));
  EXPECT_FALSE(Exists(TPath(), ExistsAny));

  // GetAttributes returns -1 for a missing path, and after SetAttributes with FileAttrReadOnly
  // that is the only attribute reported.
  EXPECT_EQ(GetAttributes(PathOf(At("f.txt"))), FileAttrNormal);
  EXPECT_EQ(GetAttributes(PathOf(At("dir"))), FileAttrDirectory);
  EXPECT_EQ(GetAttributes(PathOf(At("none"))), -1);
  EXPECT_TRUE(SetAttributes(PathOf(At("f.txt")), FileAttrReadOnly, true));
  EXPECT_EQ(GetAttributes(PathOf(At("f.txt"))), FileAttrReadOnly);
  EXPECT_FALSE(SetAttributes(PathOf(At("none")), FileAttrNormal, false));
  EXPECT_EQ(Raised([&] { SetAttributes(PathOf(At("none")), FileAttrNormal, true); }),
            "An unknown error occurred. The file attributes could not be set. | " +
                std::to_string(ENOENT));

  // Without force, a read-only file is kept: the call returns false, or throws with EACCES when
  // raising. With force the file is removed, and deleting a path that is already gone returns
  // true.
  EXPECT_FALSE(Delete(PathOf(At("f.txt")), false, false));  // read-only, no force
  EXPECT_TRUE(Exists(PathOf(At("f.txt")), ExistsFile));
  EXPECT_EQ(Raised([&] { Delete(PathOf(At("f.txt")), true, false); }),
            "An error occurred. The file could not be deleted. | " + std::to_string(EACCES));
  EXPECT_TRUE(Delete(PathOf(At("f.txt")), true, true));
  EXPECT_FALSE(Exists(PathOf(At("f.txt")), ExistsAny));
  EXPECT_TRUE(Delete(PathOf(At("f.txt")), true, false));  // nothing there: done
}

TEST_F(FileTest, APathInAFolderThatMayNotBeEnteredExists) {
  m_folder.Folder("closed");
  m_folder.File("closed/inside.txt");
  // With mode 0 the folder cannot be entered. closed/other was never created, yet ExistsFolder is
  // expected to answer yes for it, just as ExistsFile does for the real inside.txt.
  chmod(At("closed").c_str(), 0);
  std::string result = RunUnprivileged([&] {
    return std::string(Exists(PathOf(At("closed/inside.txt")), ExistsFile) ? "yes" : "no") +
           (Exists(PathOf(At("closed/other")), ExistsFolder) ? " yes" : " no");
  });
  EXPECT_EQ(result, "yes yes");
  // The mode is restored so that the folder's contents can be reached again.
  chmod(At("closed").c_str(), 0755);
}

}  // namespace
