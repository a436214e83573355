#include "foundation/text/TNarrowString.h"

#include "foundation/memory/TMemoryHeap.h"
#include "foundation/text/TString.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TNarrowString, CapacityRule) {
  const struct {
    const char* text;
    int capacity;
  } cases[] = {{"", 8}, {"abcdefg", 8}, {"abcdefgh", 16}, {"abcdefghijklmno", 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(TNarrowString(c.text).Capacity(), c.capacity) << c.text;
  }
}

TEST(TNarrowString, SharedEmptyAndCopyOnWrite) {
  TNarrowString a;
  TNarrowString b(static_cast<const char*>(nullptr));
  EXPECT_EQ(a.c_str(), b.c_str());
  int base = a.RefCount();
  {
    TNarrowString c("x");
    c.Assign("");
    EXPECT_EQ(c.c_str(), a.c_str());
    EXPECT_EQ(a.RefCount(), base + 1);
  }
  EXPECT_EQ(a.RefCount(), base);
  // The narrow and wide empty blocks are two different blocks.
  TString wide;
  EXPECT_NE(static_cast<const void*>(wide.Chars()), static_cast<const void*>(a.c_str()));

  TNarrowString text("  shared  ");
  TNarrowString copy(text);
  EXPECT_EQ(text.RefCount(), 2);
  copy.Trim(" ", TNarrowString::kBothSides);
  EXPECT_EQ(copy, "shared");
  EXPECT_EQ(text, "  shared  ");
  EXPECT_EQ(text.RefCount(), 1);
}

TEST(TNarrowString, TrimMeasuresTheLeadingRunInWholeCharacters) {
  // "é" is C3 A9; a set holding only "é" must not eat the first byte of "ê" (C3 AA).
  TNarrowString s("\xc3\xa9\xc3\xa9\xc3\xaax\xc3\xa9");
  s.Trim("\xc3\xa9", TNarrowString::kLeading);
  EXPECT_EQ(s, "\xc3\xaax\xc3\xa9");
  TNarrowString tabs("\t a b \t");
  tabs.Trim(" \t", TNarrowString::kBothSides);
  EXPECT_EQ(tabs, "a b");
}

TEST(TNarrowString, ConvertsFromWideText) {
  EXPECT_EQ(TNarrowString(u"caf\u00e9"), "caf\xc3\xa9");
  EXPECT_EQ(TNarrowString(u"\U0001F600"), "\xf0\x9f\x98\x80");
  // Three bytes for every unit of a text of characters U+0800 and up still fit.
  std::u16string cjk(40, u'\u4e2d');
  TNarrowString converted(cjk.c_str());
  EXPECT_EQ(converted.Length(), 120);
  EXPECT_EQ(TString(converted.c_str()).View(), std::u16string_view(cjk));
  EXPECT_EQ(TNarrowString(static_cast<const char16_t*>(nullptr)).Length(), 0);
}

TEST(TNarrowString, ByteComparison) {
  EXPECT_EQ(TNarrowString("Name").Compare(TNarrowString("nAME"), false), 0);
  EXPECT_LT(TNarrowString("Name").Compare(TNarrowString("name"), true), 0);
  EXPECT_GT(TNarrowString("\xc3\xa9").Compare(TNarrowString("z"), true), 0);
}

// A file name whose bytes are not UTF-8 survives the trip through a TString: the name read
// from the folder converts to 16-bit text and back to the very same bytes, which open the file.
TEST(TextConversion, FileNameWithInvalidBytesRoundTrips) {
  char folder[] = "/tmp/pictavo-names-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string name = "bad\xff\xfe-\xc3(-\xe2\x82-\xed\xa0\x80-\xc3\xa9.jpg";
  std::string path = std::string(folder) + "/" + name;
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  close(fd);

  std::string listed;
  DIR* dir = opendir(folder);
  ASSERT_NE(dir, nullptr);
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') listed = entry->d_name;
  }
  closedir(dir);
  ASSERT_EQ(listed, name);

  TString wide(listed.c_str());
  EXPECT_EQ(wide[3], 0xDCFF);  // the byte FF travels as a lone surrogate
  TString widePath(folder);
  widePath.Append(u"/");
  widePath.Append(wide);
  TNarrowString back(widePath);
  EXPECT_EQ(std::string(back.View()), path);
  struct stat info {};
  EXPECT_EQ(stat(back.c_str(), &info), 0);

  unlink(path.c_str());
  rmdir(folder);
}

}  // namespace
