/*
 * Tests TArchive writing to and reading from a TArchiveStream. In structured mode values become a
 * tree of named nodes linked by byte offsets, and they can be read back by name and index in any
 * order. In flat mode bare values are written one after another and must be read back in the same
 * order. Each test writes through one archive, copies the bytes out with BytesOf, and opens a
 * second stream over that copy to read; both streams get the same swap flag. Layout tests read
 * link words straight from the bytes, and the hostile cases spoil a known sample and check that
 * TException carries a recognizable message.
 */
#include "foundation/archive/TArchive.h"

#include "foundation/errors/TException.h"
#include "foundation/files/TPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Copies the written bytes into a vector, so the reading stream works on a snapshot that does not
// depend on the writer.
std::vector<BYTE> BytesOf(const TArchiveStream& stream) {
  return {stream.Base(), stream.Base() + stream.Size()};
}

// Reads four bytes at a byte offset with memcpy, so unaligned offsets are fine; the caller must
// keep at + 4 within the vector.
DWORD LinkAt(const std::vector<BYTE>& bytes, DWORD at) {
  DWORD value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Overwrites four bytes in place; the hostile cases use it to redirect a sibling or child link to
// an offset of their choosing.
void SetLinkAt(std::vector<BYTE>& bytes, DWORD at, DWORD value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// structured picks the node tree over bare values; swap is passed to both the writing and the
// reading stream.
struct Mode {
  bool structured;
  bool swap;
};

std::string Describe(const Mode& mode) {
  return std::string(mode.structured ? "structured" : "flat") + (mode.swap ? " swapped" : " native");
}

TEST(Archive, PathsRoundTripInBothModesAndBothByteOrders) {
  const TPath first("/home/ann/pictures/holiday.jpg");
  TPath second("/srv/\xff\xfe odd name");  // bytes that are not UTF-8 come back as they were
  // Kinds 2 and -7 show that a nonzero and a negative kind survive the round trip.
  second.SetKind(2);
  // An empty path checks that empty text comes back empty and not as a default.
  TPath third("");
  third.SetKind(-7);
  // Covers all four combinations of layout and byte order.
  for (const Mode mode : {Mode{true, false}, Mode{true, true}, Mode{false, false}, Mode{false, true}}) {
    SCOPED_TRACE(Describe(mode));
    TArchiveStream out(mode.swap);
    {
      TArchive archive(out, mode.structured);
      first.Save(archive, "first", 0);
      second.Save(archive, "second", 0);
      third.Save(archive, "third", 0);
    }
    const std::vector<BYTE> bytes = BytesOf(out);
    TArchiveStream in(bytes.data(), static_cast<DWORD>(bytes.size()), mode.swap);
    TArchive archive(in, mode.structured);
    TPath a, b, c;
    // Preset to a value that differs from the saved kind, so a Load that skipped the kind would
    // fail the comparison below.
    a.SetKind(5);
    if (mode.structured) {  // named groups can be read in any order
      ASSERT_TRUE(c.Load(archive, "third", 0));
      ASSERT_TRUE(b.Load(archive, "second", 0));
      ASSERT_TRUE(a.Load(archive, "first", 0));
      TPath missing;
      // A name never written makes Load return false instead of throwing.
      EXPECT_FALSE(missing.Load(archive, "fourth", 0));
    } else {
      // Flat mode has no names, so the loads must follow the save order.
      ASSERT_TRUE(a.Load(archive, "first", 0));
      ASSERT_TRUE(b.Load(archive, "second", 0));
      ASSERT_TRUE(c.Load(archive, "third", 0));
    }
    for (const auto& [loaded, saved] : {std::pair{&a, &first}, {&b, &second}, {&c, &third}}) {
      EXPECT_TRUE(loaded->Text().View() == saved->Text().View());
      EXPECT_EQ(loaded->Kind(), saved->Kind());
    }
  }
}

TEST(Archive, FieldsAreReadBackByNameInAnyOrder) {
  TArchiveStream out(false);
  TArchive archive(out, true);
  // Fields written after this go inside "obj", which stays current.
  archive.OpenGroup("obj", 0);
  archive.WriteText("hello", "str", 0);
  archive.WriteInt(42, "val", 0);
  // Five fields share the name "item" and differ only by index, holding 10 to 50.
  for (int i = 1; i <= 5; ++i) archive.WriteInt(i * 10, "item", i);
  const std::vector<BYTE> bytes = BytesOf(out);

  TArchiveStream in(bytes.data(), static_cast<DWORD>(bytes.size()), false);
  TArchive loaded(in, true);
  // Entering the group makes the reads below search its children.
  ASSERT_TRUE(loaded.FindGroup("obj", 0));
  // "val" was written after "str" but is read first.
  EXPECT_EQ(loaded.ReadInt(0, "val", 0), 42);
  EXPECT_STREQ(loaded.ReadText("", "str", 0).c_str(), "hello");
  // In order (each lookup continues after the last) and backwards (each wraps around).
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(loaded.ReadInt(-1, "item", i), i * 10);
  for (int i = 5; i >= 1; --i) EXPECT_EQ(loaded.ReadInt(-1, "item", i), i * 10);
  // Taken after the last successful read, so the two misses below are compared against it.
  const DWORD position = in.Position();
  EXPECT_EQ(loaded.ReadInt(-3, "absent", 0), -3);
  EXPECT_STREQ(loaded.ReadText("none", "absent", 0).c_str(), "none");
  EXPECT_EQ(in.Position(), position) << "a missing field leaves the position alone";
}

TEST(Archive, AGroupOpenedTwiceIsEnteredNotDuplicated) {
  TArchiveStream out(false);
  TArchive archive(out, true);
  archive.OpenGroup("g", 0);
  // Current is the byte offset of the node now open.
  const DWORD group = archive.Current();
  archive.WriteInt(1, "a", 0);
  archive.SetCurrent(archive.Root());
  // Reopening an existing group must not write anything, so the stream size has to stay at this
  // value.
  const DWORD size = out.Size();
  archive.OpenGroup("g", 0);
  EXPECT_EQ(archive.Current(), group);
  EXPECT_EQ(out.Size(), size);
  archive.WriteInt(2, "b", 0);
  archive.SetCurrent(archive.Root());
  // Both fields end up under the single group; a nonzero offset means found, and the root at
  // offset 0 can never be a child.
  EXPECT_EQ(archive.FindChild("g", 0, false), group);
  archive.SetCurrent(group);
  EXPECT_NE(archive.FindChild("a", 0, false), 0u);
  EXPECT_NE(archive.FindChild("b", 0, false), 0u);
}

TEST(Archive, GroupPathsEnterEachPieceAndFailAtTheFirstMissingOne) {
  TArchiveStream out(false);
  TArchive archive(out, true);
  // "leaf" is written with index 2.
  archive.OpenGroup("/top/ middle /leaf", 2);  // pieces trimmed; the index names the last
  archive.WriteInt(9, "x", 0);
  // A bare "/" goes back to the root.
  archive.OpenGroup("/", 0);
  EXPECT_EQ(archive.Current(), archive.Root());
  const std::vector<BYTE> bytes = BytesOf(out);

  TArchiveStream in(bytes.data(), static_cast<DWORD>(bytes.size()), false);
  TArchive loaded(in, true);
  // The leaf was written with index 2, so "leaf" with index 0 is absent.
  EXPECT_FALSE(loaded.FindGroup("/top/middle/leaf", 0));
  // The lookup fails at "nothing", before the last piece is reached.
  EXPECT_FALSE(loaded.FindGroup("/top/nothing/leaf2", 0));
  ASSERT_TRUE(loaded.FindGroup("/top/middle/leaf2", 0));
  EXPECT_EQ(loaded.ReadInt(0, "x", 0), 9);
  ASSERT_TRUE(loaded.FindGroup("/top", 0));
  // Without a leading "/" the path is resolved from the current group, here "top".
  EXPECT_TRUE(loaded.FindGroup("middle/leaf", 2));
}

TEST(Archive, NodeLayout) {
  TArchiveStream out(true);
  TArchive archive(out, true);
  const DWORD root = archive.Root();
  EXPECT_EQ(out.Size(), 24u) << "root group: 20-byte header and an empty name padded to 4";
  archive.WriteInt(1, "ab", 0);
  // The first field follows the 24-byte root directly.
  const DWORD smallField = 24;
  archive.WriteData(nullptr, 0, "e", 0);
  // The empty field is the last node written and is taken to be 16 bytes long, so it starts 16
  // bytes before the end.
  const DWORD emptyField = out.Size() - 16;
  const std::string big(300, 'z');
  // The large field will start exactly at the current end.
  const DWORD largeField = out.Size();
  archive.WriteData(big.data(), 300, "big", 0);
  archive.OpenGroup("grp", 0);
  const std::vector<BYTE> b = BytesOf(out);

  // A 2-character name takes 4 bytes; a swapped 1 is stored big-endian.
  EXPECT_EQ(std::vector<BYTE>(b.begin() + smallField + 4, b.begin() + smallField + 16),
            (std::vector<BYTE>{4, 12, 8, 0, 'a', 'b', 0, 0, 0, 0, 0, 1}));
  // The root's word at offset 12 links to its first child.
  EXPECT_EQ(LinkAt(b, root + 12), smallField) << "first child";
  // A node's first word links to its next sibling.
  EXPECT_EQ(LinkAt(b, smallField), emptyField) << "next sibling";
  EXPECT_EQ(std::vector<BYTE>(b.begin() + emptyField + 4, b.begin() + emptyField + 8),
            (std::vector<BYTE>{0, 16, 12, 0}));
  // The empty value's size word is 0.
  EXPECT_EQ(LinkAt(b, emptyField + 8), 0u);
  EXPECT_EQ(std::vector<BYTE>(b.begin() + largeField + 4, b.begin() + largeField + 8),
            (std::vector<BYTE>{0, 16, 12, 0}));
  // The large field has the same header bytes as the empty one and keeps its length, 300, in the
  // word at offset 8.
  EXPECT_EQ(LinkAt(b, largeField + 8), 300u);
  // The group is reached through the large field's sibling link.
  const DWORD group = LinkAt(b, largeField);
  // Nodes start on 4-byte boundaries.
  EXPECT_EQ(group % 4, 0u);
  EXPECT_EQ(std::vector<BYTE>(b.begin() + group + 4, b.begin() + group + 8),
            (std::vector<BYTE>{0, 0, 20, 0}));
  // A group's word at offset 8 links back to its parent.
  EXPECT_EQ(LinkAt(b, group + 8), root) << "parent";
  EXPECT_EQ(LinkAt(b, root + 16), group) << "last child";
  // OpenGroup leaves the new group current.
  EXPECT_EQ(archive.Current(), group);
}

TEST(Archive, AnEmptyValueCanBeFoundAgain) {
  TArchiveStream out(false);
  {
    TArchive archive(out, true);
    // A null pointer with length 0 writes a field with an empty value.
    archive.WriteData(nullptr, 0, "empty", 0);
    archive.WriteText("", "blank", 0);
  }
  const std::vector<BYTE> bytes = BytesOf(out);
  TArchiveStream in(bytes.data(), static_cast<DWORD>(bytes.size()), false);
  TArchive loaded(in, true);
  EXPECT_NE(loaded.FindChild("empty", 0, false), 0u);
  // An empty text must read back as "" and not as the default.
  EXPECT_STREQ(loaded.ReadText("default", "blank", 0).c_str(), "");
}

TEST(Archive, FlatModeWritesBareValuesInSequence) {
  TArchiveStream out(true);
  TArchive archive(out, false);
  // In flat mode groups write nothing.
  archive.OpenGroup("ignored", 0);
  // On a swapped stream the bytes come out most significant first: 1, 2, 3, 4.
  archive.WriteInt(0x01020304, "n", 0);
  archive.WriteText("ab", "t", 0);
  archive.WriteData("xyz", 3, "d", 0);
  EXPECT_EQ(BytesOf(out), (std::vector<BYTE>{1, 2, 3, 4, 'a', 'b', 0, 0, 0, 0, 3, 'x', 'y', 'z'}));
  // Pads the 14 bytes up to the next multiple of 4, 16, and returns the new size.
  EXPECT_EQ(out.Align(4), 16u);
  EXPECT_EQ(out.Size(), 16u);
}

TEST(Archive, NamesLongerThanANodeCanHoldAreRefused) {
  TArchiveStream out(false);
  TArchive archive(out, true);
  // A name of exactly kMaxNameLength is accepted for a small value and for a 400-byte one.
  const std::string longest(TArchive::kMaxNameLength, 'n');
  archive.WriteData("v", 1, longest.c_str(), 0);
  archive.WriteData(std::string(400, 'v').data(), 400, longest.c_str(), 0);
  EXPECT_THROW(archive.WriteInt(1, (longest + "n").c_str(), 0), TException);
  // The longest name with a nonzero index is refused too, so the test expects the index to count
  // against the limit.
  EXPECT_THROW(archive.WriteInt(1, longest.c_str(), 7), TException);
}

// Hostile bytes: a valid archive with one thing spoiled, or bytes made by hand.
struct Hostile {
  // Shown by SCOPED_TRACE so a failure names its case.
  const char* name;
  bool structured;
  // Changes a fresh copy of the sample bytes, or replaces them entirely.
  std::function<void(std::vector<BYTE>&)> spoil;
  const char* message;  // a part of the exception's text
};

// The archive every structured case starts from: root (0), field "a" (24), group "g" (40)
// with field "t" (64, text "hi"), field "z" (80).
std::vector<BYTE> Sample() {
  // Unswapped writer; the next test pins the offsets that the hostile cases hard-code.
  TArchiveStream out(false);
  TArchive archive(out, true);
  archive.WriteInt(1, "a", 0);
  archive.OpenGroup("g", 0);
  archive.WriteText("hi", "t", 0);
  // Going back to the root makes "z" a sibling of "g" rather than its child.
  archive.SetCurrent(archive.Root());
  archive.WriteInt(2, "z", 0);
  return BytesOf(out);
}

// If the layout changes, this test fails first and explains why the hostile cases stop matching.
TEST(Archive, SampleLayoutAssumedByTheHostileCases) {
  const std::vector<BYTE> b = Sample();
  EXPECT_EQ(b.size(), 96u);
  // The root's first child is "a" at 24.
  EXPECT_EQ(LinkAt(b, 12), 24u);
  // The sibling of "a" is "g" at 40.
  EXPECT_EQ(LinkAt(b, 24), 40u);
  // The first child of "g" is "t" at 64.
  EXPECT_EQ(LinkAt(b, 40 + 12), 64u);
  // The sibling of "g" is "z" at 80.
  EXPECT_EQ(LinkAt(b, 40), 80u);
}

TEST(Archive, DamagedBytesGiveAClearFailure) {
  const Hostile cases[] = {
      {"empty", true, [](auto& b) { b.clear(); }, "outside the archive"},
      {"cut in the root header", true, [](auto& b) { b.resize(10); }, "cut off"},
      {"sibling cycle", true, [](auto& b) { SetLinkAt(b, 80, 24); }, "pointing backwards"},
      {"sibling to itself", true, [](auto& b) { SetLinkAt(b, 24, 24); }, "pointing backwards"},
      {"sibling past the end", true, [](auto& b) { SetLinkAt(b, 80, 4096); }, "outside"},
      {"sibling near 4 GiB", true, [](auto& b) { SetLinkAt(b, 80, 0xFFFFFFFC); }, "outside"},
      {"sibling off the grid", true, [](auto& b) { SetLinkAt(b, 24, 42); }, "grid"},
      {"first child before its group", true, [](auto& b) { SetLinkAt(b, 52, 24); }, "first child"},
      {"node reached twice", true, [](auto& b) { SetLinkAt(b, 64, 80); }, "reached twice"},
      {"unknown layout", true, [](auto& b) { b[24 + 6] = 9; }, "unknown layout"},
      {"name without terminator", true,
       [](auto& b) {
         // Ends the bytes at 88, inside field "z".
         b.resize(88);
         b[80 + 6] = 12;  // the name would start at 92, past the end
       },
       "cut off"},
      {"name runs to the end", true,
       [](auto& b) {
         // Ends the bytes at 92 and fills the last four bytes with 'q', so no zero byte is left to
         // end the name.
         b.resize(92);
         for (int i = 88; i < 92; ++i) b[i] = 'q';
         b[80 + 5] = 0xFF;
       },
       "terminator"},
      {"value past the end", true, [](auto& b) { b[80 + 4] = 200; }, "past the end"},
      {"large value past the end", true,
       [](auto& b) {
         b[64 + 6] = 12;
         b[64 + 5] = 16;
         b[64 + 4] = 0;
         SetLinkAt(b, 72, 0xFFFFFFF0);  // overwrites the name: 't', 0 become size bytes
         b[76] = 't';
         b[77] = 0;
       },
       "past the end"},
      {"value overlapping its name", true, [](auto& b) { b[24 + 5] = 9; }, "overlapping"},
      {"truncated text value", true,
       [](auto& b) {
         b[64 + 4] = 2;  // "hi" without its terminator
       },
       "without a terminator"},
      {"root is a field", true, [](auto& b) { b.erase(b.begin(), b.begin() + 24); }, "root"},
      {"flat text without terminator", false, [](auto& b) { b.assign({'a', 'b', 'c'}); },
       "terminator"},
      {"flat number cut short", false, [](auto& b) { b.assign({'a', 0, 1, 2}); }, "wanted"},
  };
  // Each case spoils its own fresh copy of the sample.
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> bytes = Sample();
    c.spoil(bytes);
    std::string message = "none";
    try {
      // The stream and archive are built inside the try, so damage found when the archive is
      // opened is caught too.
      TArchiveStream in(bytes.data(), static_cast<DWORD>(bytes.size()), false);
      TArchive archive(in, c.structured);
      TPath path;
      // Reading "a", "z" and "t" inside "g" visits every node of the sample.
      if (c.structured) {
        archive.ReadInt(0, "a", 0);
        archive.ReadInt(0, "z", 0);
        if (archive.FindGroup("g", 0)) archive.ReadText("", "t", 0);
      } else {
        // The flat cases feed hand-made bytes to TPath::Load.
        path.Load(archive, "p", 0);
      }
    } catch (const TException& e) {
      message = e.Message();
    }
    // Passes when the exception text contains the case's fragment, and prints the whole text
    // otherwise.
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

}  // namespace
