/*
 * Tests file handles, file mappings and mmio streams over POSIX files. CreateFileA applies sharing
 * rules between open handles, refuses anything that is not a regular file, and handles positions
 * and sizes past 32 bits. File attributes can block deletion. Mappings check size, alignment and
 * range, and a guard makes reads past the end of a shortened file return zeros without catching
 * bus errors from other mappings. Errors read back through GetLastError are either errno values or
 * the named kError codes.
 */
#include "platform/kernel/FileIo.h"

#include "platform/kernel/FileMapping.h"
#include "platform/kernel/MultimediaIo.h"
#include "platform/kernel/ThreadLocal.h"
#include "support/NonRegularFiles.h"
#include "support/ResidentMemory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  // No security attributes, flags or template file.
  return CreateFileA(path.c_str(), access, share, nullptr, disposition, 0, nullptr);
}

TEST(FileIo, SharingRulesBetweenOpens) {
  TempFolder folder;
  folder.File("f", 3);
  std::string path = folder / "f";
  HANDLE shared1 = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  HANDLE shared2 = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(shared1, INVALID_HANDLE_VALUE);
  ASSERT_NE(shared2, INVALID_HANDLE_VALUE);
  // Refusing to share, while two handles are already open, gives a sharing violation.
  EXPECT_EQ(Open(path, GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  EXPECT_TRUE(CloseHandle(shared1));
  EXPECT_TRUE(CloseHandle(shared2));
  // With the other handles closed, a handle with no sharing can open, and every later data open is
  // then refused.
  HANDLE alone = Open(path, GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(alone, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The refused CREATE_ALWAYS did not truncate the file before being refused.
  EXPECT_EQ(info.st_size, 3);  // the refused create emptied nothing
  // Access 0 asks only for attributes, so it does not conflict with the exclusive handle.
  HANDLE attributesOnly = Open(path, 0, 0, OPEN_EXISTING);
  EXPECT_NE(attributesOnly, INVALID_HANDLE_VALUE);  // no data access: no conflict
  EXPECT_EQ(GetFileSize(attributesOnly, nullptr), 3u);
  CloseHandle(attributesOnly);
  CloseHandle(alone);
  EXPECT_FALSE(CloseHandle(alone));  // no longer a live handle
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  int local = 0;
  // An address that was never returned as a handle is refused.
  EXPECT_FALSE(CloseHandle(&local));
  EXPECT_EQ(Open(folder.Path(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EISDIR));
  EXPECT_EQ(Open(folder / "f", GENERIC_READ, FILE_SHARE_READ, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EEXIST));
}

// Pipes, sockets, devices and folders, also behind links, are refused at once, whatever
// the access and disposition; nothing is created or emptied in their place.
TEST(FileIo, OpensRegularFilesOnly) {
  TempFolder folder;
  std::vector<NonRegularFile> targets = MakeNonRegularFiles(folder, "x.dat");
  // Only the first target's path is passed to FinishesWithoutHelp as a pipe.
  std::vector<std::string> pipes = {targets[0].path};
  struct Request {
    DWORD access;
    DWORD disposition;
  };
  const Request requests[] = {{GENERIC_READ, OPEN_EXISTING},
                              {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
                              {GENERIC_WRITE, CREATE_ALWAYS},
                              {GENERIC_WRITE, OPEN_ALWAYS},
                              {GENERIC_READ, TRUNCATE_EXISTING},
                              {0, OPEN_EXISTING}};
  std::vector<NonRegularFile> all = targets;
  all.push_back({"device", "/dev/null"});
  for (const NonRegularFile& target : all) {
    for (const Request& request : requests) {
      SCOPED_TRACE(std::string(target.kind) + " access " + std::to_string(request.access) +
                   " disposition " + std::to_string(request.disposition));
      HANDLE handle = nullptr;
      DWORD error = 0;
      // Each open runs inside FinishesWithoutHelp, which has to return true, matching the rule
      // above that refusal comes at once.
      EXPECT_TRUE(FinishesWithoutHelp(
          [&] {
            handle = Open(target.path, request.access, FILE_SHARE_READ, request.disposition);
            error = GetLastError();
          },
          pipes));
      EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      bool isFolder = std::string(target.kind).find("folder") != std::string::npos;
      // Folder targets report EISDIR; pipes, sockets and devices report kErrorNotAFile.
      EXPECT_EQ(error, isFolder ? static_cast<DWORD>(EISDIR) : kErrorNotAFile);
      struct stat info {};
      ASSERT_EQ(stat(target.path.c_str(), &info), 0);
      // After every request the target is still not a regular file, so nothing was created in its
      // place.
      EXPECT_FALSE(S_ISREG(info.st_mode));
    }
    HMMIO stream = nullptr;
    EXPECT_TRUE(FinishesWithoutHelp(
        [&] { stream = mmioOpenA(target.path.c_str(), nullptr, MMIO_READ | MMIO_DENYNONE); },
        pipes));
    EXPECT_EQ(stream, nullptr) << target.kind;
    if (stream != nullptr) mmioClose(stream, 0);
  }
}

TEST(FileIo, PositionsAndSizesBeyond32Bits) {
  TempFolder folder;
  HANDLE file = Open(folder / "big", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LONG high = 1;
  // High 1 and low 5 give position 2^32 + 5. The low half is returned, and high keeps its 1.
  EXPECT_EQ(SetFilePointer(file, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  // Extending the file to that position makes its size high 1, low 5.
  ASSERT_TRUE(SetEndOfFile(file));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 5u);
  EXPECT_EQ(sizeHigh, 1u);
  // With no high half, -1 is a signed 32-bit distance, which lands before the start of the file
  // and is refused with EINVAL.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
  DWORD done = 7;
  // A null handle fails the read and sets the byte count to 0.
  EXPECT_FALSE(ReadFile(nullptr, &done, 1, &done, nullptr));
  EXPECT_EQ(done, 0u);
  CloseHandle(file);
}

TEST(FileIo, AttributesAndDeletion) {
  TempFolder folder;
  folder.File("f");
  folder.File(".hidden");
  std::string path = folder / "f";
  EXPECT_EQ(GetFileAttributesA(path.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA((folder / ".hidden").c_str()), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), FILE_ATTRIBUTE_READONLY);
  // A read-only file cannot be deleted; clearing the attribute allows it.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EACCES));
  EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
  EXPECT_FALSE(DeleteFileA(folder.Path().c_str()));
}

TEST(FileMapping, SizesAndRanges) {
  TempFolder folder;
  HANDLE file = Open(folder / "m", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A size of 0 means the file's current size, which is 0 for this new file, so the mapping is
  // refused.
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);  // empty
  // Asking for 8192 bytes grows the file to that size.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetFileSize(file, nullptr), 8192u);
  CloseHandle(file);  // the mapping keeps the file
  // Offset 0 and length 0 map the whole mapping.
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  std::memcpy(view + 8190, "ok", 2);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 1, 10), nullptr);      // unaligned
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 8192, 0), nullptr);    // past the end
  // 4096 + 4097 runs one byte past 8192.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 4097), nullptr);  // too long
  EXPECT_TRUE(UnmapViewOfFile(view));
  // A second unmap of the same view fails.
  EXPECT_FALSE(UnmapViewOfFile(view));
  CloseHandle(mapping);

  HANDLE reader = Open(folder / "m", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // A read-only mapping cannot grow the file beyond its 8192 bytes.
  EXPECT_EQ(CreateFileMappingA(reader, nullptr, PAGE_READONLY, 0, 9000, nullptr), nullptr);
  HANDLE readOnly = CreateFileMappingA(reader, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(readOnly, nullptr);
  EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(EACCES));
  // 4096 + 4094 = 8190, so the "ok" written through the first mapping is read back from the file.
  auto* copy = static_cast<const char*>(MapViewOfFile(readOnly, FILE_MAP_READ, 0, 4096, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy + 4094, 2), "ok");
  UnmapViewOfFile(copy);
  CloseHandle(readOnly);
  CloseHandle(reader);
}

// A read-only view costs the pages read from it, not the file's size.
TEST(FileMapping, ReadOnlyViewCostsWhatIsRead) {
  TempFolder folder;
  std::string path = folder / "sparse";
  // 400 MiB with only the last 3 bytes written, so the blocks before them are holes.
  constexpr off_t kSize = 400 << 20;
  {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    ASSERT_EQ(pwrite(fd, "end", 3, kSize - 3), 3);
    close(fd);
  }
  HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::uint64_t before = ResidentBytes();
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[16], 0);
  EXPECT_EQ(std::string(view + kSize - 3, 3), "end");
  std::uint64_t growth = ResidentBytes() - before;
  // Reading two pages should add far less than the 64 MiB limit to resident memory; mapping the
  // whole file would add 400 MiB.
  EXPECT_LT(growth, 64u << 20) << "a 400 MB view of which two pages were read";
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
}

// Another program shortens the file while a read-only view of it lasts: what the file no
// longer has reads as zeros, and the process goes on.
TEST(FileMapping, ReadOnlyViewOfAShortenedFile) {
  TempFolder folder;
  std::string path = folder / "shrinks";
  const std::size_t page = GetPageSize();
  // Four pages filled with 'x', as the reads below expect.
  folder.File("shrinks", 4 * page);
  HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // volatile makes each read go to the mapped memory, so none is skipped or cached.
  auto* view = static_cast<const volatile char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[3 * page], 'x');  // a page already read, then taken away
  // After truncating to page + 10 bytes, the tail of page 1 reads as zeros, and pages 2 and 3 lie
  // wholly past the end. The guard makes them read 0, even page 3, which was read before.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(page + 10)), 0);
  EXPECT_EQ(view[page + 9], 'x');
  EXPECT_EQ(view[page + 10], 0);
  for (std::size_t at : {2 * page, 3 * page, 4 * page - 1, 2 * page + 5}) {
    EXPECT_EQ(view[at], 0) << at;
  }
  EXPECT_TRUE(UnmapViewOfFile(const_cast<const char*>(view)));
  CloseHandle(mapping);
  CloseHandle(file);
}

// The guard answers only for the views it made: the same fault in any other mapping still
// ends the process.
TEST(FileMappingDeathTest, OtherBusErrorsAreNotSwallowed) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder folder;
  const std::size_t page = GetPageSize();
  folder.File("guarded", page);
  folder.File("plain", 2 * page);
  HANDLE file = Open(folder / "guarded", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // A live guarded view exists during the death test, so it shows that the guard leaves other
  // faults alone.
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);  // the guard is in place
  EXPECT_DEATH(
      {
        int fd = open((folder / "plain").c_str(), O_RDONLY);
        auto* plain = static_cast<volatile char*>(
            mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0));
        if (truncate((folder / "plain").c_str(), 1) == 0) {
          // page + 1 lies in a page wholly past the new 1-byte end of a plain mmap, so the read
          // raises a bus error that has to end the process. The print uses the value so the read
          // is kept.
          char c = plain[page + 1];
          std::fprintf(stderr, "read %d\n", c);
        }
      },
      "");
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  CloseHandle(file);
}

TEST(MultimediaIo, StreamsAndExclusiveOpens) {
  TempFolder folder;
  std::string path = folder / "s";
  HMMIO out = mmioOpenA(path.c_str(), nullptr, MMIO_CREATE | MMIO_WRITE | MMIO_EXCLUSIVE);
  ASSERT_NE(out, nullptr);
  // While the exclusive stream is open, even a deny-none open is refused.
  EXPECT_EQ(mmioOpenA(path.c_str(), nullptr, MMIO_READ | MMIO_DENYNONE), nullptr);
  EXPECT_EQ(GetLastError(), kErrorSharingViolation);
  EXPECT_EQ(mmioWrite(out, "hello", 5), 5);
  EXPECT_EQ(mmioClose(out, 0), 0u);
  HMMIO in = mmioOpenA(path.c_str(), nullptr, MMIO_READ | MMIO_DENYWRITE);
  ASSERT_NE(in, nullptr);
  char buffer[8] = {};
  // Seeking to 1 and asking for 8 bytes reads the 4 that remain.
  EXPECT_EQ(mmioSeek(in, 1, SEEK_SET_ORIGIN), 1);
  EXPECT_EQ(mmioRead(in, buffer, 8), 4);
  // The buffer was zeroed, so the 4 bytes read end in a NUL.
  EXPECT_STREQ(buffer, "ello");
  // A negative length is refused with -1.
  EXPECT_EQ(mmioRead(in, buffer, -1), -1);
  mmioClose(in, 0);
  EXPECT_EQ(mmioOpenA((folder / "none").c_str(), nullptr, MMIO_READ), nullptr);
}

}  // namespace
