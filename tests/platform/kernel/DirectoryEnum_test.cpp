/*
 * Tests directory enumeration through FindFirstFileA and FindNextFileA over POSIX entries.
 * Attributes come from the entry: a leading dot means hidden, no write permission means read-only,
 * a folder is a directory. 64-bit sizes are split into high and low halves, and times are
 * converted to FILETIME. Links are followed and dangling ones skipped. In search patterns only '*'
 * and '?' are wildcards, and names are case-sensitive.
 */
#include "platform/kernel/DirectoryEnum.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Keyed by name, so order does not matter and the checks can look entries up. A failed search
// gives an empty map.
std::map<std::string, WIN32_FIND_DATAA> List(const std::string& search) {
  std::map<std::string, WIN32_FIND_DATAA> entries;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(search.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    entries[data.cFileName] = data;
  } while (FindNextFileA(find, &data));
  EXPECT_TRUE(FindClose(find));
  return entries;
}

TEST(DirectoryEnum, AttributesSizesAndTimes) {
  TempFolder folder;
  folder.File("plain.jpg", 123);
  folder.File(".hidden.png", 1);
  folder.File("locked.bmp", 2);
  // 0444 removes write permission, which the enumeration reports as FILE_ATTRIBUTE_READONLY.
  chmod((folder / "locked.bmp").c_str(), 0444);
  folder.Folder("sub");
  // A file of 4 GiB and 7 bytes without its blocks: the size needs its high half.
  int fd = open((folder / "huge.raw").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 4 GiB + 7 splits into a high half of 1 and a low half of 7.
  ASSERT_EQ(ftruncate(fd, (4LL << 30) + 7), 0);
  close(fd);
  // utimensat takes access time first, then modification time, so access is set earlier than
  // write, which the CompareFileTime check relies on.
  struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, (folder / "plain.jpg").c_str(), times, 0), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (folder / "dangling.jpg").c_str()), 0);
  ASSERT_EQ(symlink("plain.jpg", (folder / "link.jpg").c_str()), 0);

  auto entries = List(folder / "*.*");
  EXPECT_EQ(entries.count("."), 1u);
  EXPECT_EQ(entries.count(".."), 1u);
  EXPECT_EQ(entries.count("dangling.jpg"), 0u);  // cannot be examined: passed over
  ASSERT_EQ(entries.count("plain.jpg"), 1u);
  const WIN32_FIND_DATAA& plain = entries["plain.jpg"];
  EXPECT_EQ(plain.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(plain.nFileSizeLow, 123u);
  EXPECT_EQ(plain.nFileSizeHigh, 0u);
  // 1234567890 s after 1970 and 500 ns, in 100 ns units after 1601.
  std::uint64_t write = (std::uint64_t{plain.ftLastWriteTime.dwHighDateTime} << 32) |
                        plain.ftLastWriteTime.dwLowDateTime;
  // 11644473600 is the number of seconds from 1601 to 1970, and 500 ns is 5 units of 100 ns.
  EXPECT_EQ(write, (1234567890ULL + 11644473600ULL) * 10000000ULL + 5);
  EXPECT_EQ(CompareFileTime(&plain.ftLastAccessTime, &plain.ftLastWriteTime), -1);
  EXPECT_EQ(CompareFileTime(&plain.ftLastWriteTime, &plain.ftLastWriteTime), 0);
  // The link is followed, so it reports the 123-byte size of plain.jpg.
  EXPECT_EQ(entries["link.jpg"].nFileSizeLow, 123u);
  EXPECT_EQ(entries[".hidden.png"].dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(entries["locked.bmp"].dwFileAttributes, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(entries["sub"].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries["huge.raw"].nFileSizeHigh, 1u);
  EXPECT_EQ(entries["huge.raw"].nFileSizeLow, 7u);
}

TEST(DirectoryEnum, PatternsAndFailures) {
  TempFolder folder;
  folder.File("a.jpg");
  folder.File("A.JPG");
  folder.File("b.png");
  EXPECT_EQ(List(folder / "a.jpg").size(), 1u);
  // Only a.jpg matches; A.JPG differs in case.
  EXPECT_EQ(List(folder / "*.jpg").size(), 1u);  // names are case-sensitive here
  // "?.*" needs one character, then a dot: a.jpg, A.JPG and b.png match, and so does "..", but "."
  // is too short.
  EXPECT_EQ(List(folder / "?.*").size(), 4u);  // ".." too: a leading dot is no exception
  // ".", "..", and the three files.
  EXPECT_EQ(List(folder / "*").size(), 5u);

  WIN32_FIND_DATAA data;
  EXPECT_EQ(FindFirstFileA((folder / "none.*").c_str(), &data), INVALID_HANDLE_VALUE);
  // A missing folder, and a file used as a folder, both fail the search.
  EXPECT_EQ(FindFirstFileA((folder / "missing/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA((folder / "a.jpg/*.*").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindNextFileA(INVALID_HANDLE_VALUE, &data));
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));

  // Fills the find data for one named path, without a search.
  ASSERT_TRUE(GetFindDataForPath((folder / "b.png").c_str(), &data));
  EXPECT_STREQ(data.cFileName, "b.png");
  EXPECT_FALSE(GetFindDataForPath((folder / "nothing").c_str(), &data));
}

// Only '*' and '?' are wildcards: brackets and backslashes in a search are the characters
// themselves, as they are in the names.
TEST(DirectoryEnum, OnlyStarAndQuestionMarkAreWildcards) {
  TempFolder folder;
  // On POSIX a backslash is an ordinary character in a file name.
  for (const char* name : {"a[1].jpg", "a1.jpg", "b\\c.jpg", "bc.jpg", "[ab].png", "a.png"}) {
    folder.File(name);
  }
  struct Case {
    const char* search;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      {"a[1].jpg", {"a[1].jpg"}},
      {"a[?].jpg", {"a[1].jpg"}},
      {"*[1]*", {"a[1].jpg"}},
      {"[ab].png", {"[ab].png"}},
      {"b\\c.jpg", {"b\\c.jpg"}},
      {"*\\*", {"b\\c.jpg"}},
      {"a?.jpg", {"a1.jpg"}},
      {"*.png", {"[ab].png", "a.png"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> found;
    for (const auto& [name, data] : List(folder / c.search)) found.push_back(name);
    EXPECT_EQ(found, c.found) << c.search;
  }
}

}  // namespace
