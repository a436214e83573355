/*
 * Tests GetMessageText, the helpers that raise TException, and out-of-memory handling. Ids resolve
 * first from a built-in table, then from string resources added with AddStringResources, with the
 * most recently added searched first, and otherwise to "***". Texts handed out stay valid after
 * their resource is removed, even while other threads look them up. TException copies share their
 * text blocks on StringHeap. RaiseIfDiskFull turns ENOSPC and EDQUOT into a message naming the
 * volume that GetVolumePathNameA reports.
 */
#include "foundation/errors/TException.h"

#include "foundation/memory/TMemoryHeap.h"
#include "platform/kernel/StringResources.h"
#include "platform/kernel/VolumePath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MessageTable, TableTextsResourcesAndTheFallback) {
  // The table text keeps its %s placeholder unfilled.
  EXPECT_STREQ(GetMessageText(18019), "There is not enough disk space on partition %s.");
  EXPECT_STREQ(GetMessageText(18000), "%s\nAn error occurred. This file could not be opened.");
  EXPECT_STREQ(GetMessageText(18031), " cents");
  // 18027 has no table entry and no resource yet, so it gets the fallback; id 0 does too.
  EXPECT_STREQ(GetMessageText(18027), "***");
  EXPECT_STREQ(GetMessageText(0), "***");

  static const StringResource resources[] = {{18027, "From the resources"},
                                             {18019, "Never used: the table comes first"}};
  // The count, 2, is given separately from the array.
  AddStringResources(resources, 2);
  EXPECT_STREQ(GetMessageText(18027), "From the resources");
  const char* first = GetMessageText(18027);
  EXPECT_EQ(GetMessageText(18027), first);  // one copy per id, not one per lookup
  EXPECT_STREQ(GetMessageText(18019), "There is not enough disk space on partition %s.");
  // Once the resources are removed, 18027 falls back again.
  RemoveStringResources(resources);
  EXPECT_STREQ(GetMessageText(18027), "***");
}

// A text handed out stays valid for the life of the process, even after the resource it
// came from changes, and lookups of one id from several threads while it changes are safe.
TEST(MessageTable, TextsHandedOutOutliveChangedResources) {
  static const StringResource first[] = {{18033, "First text"}};
  static const StringResource second[] = {{18033, "Second, longer text that replaced it"}};
  AddStringResources(first, 1);
  const char* before = GetMessageText(18033);
  AddStringResources(second, 1);  // searched first from now on
  const char* after = GetMessageText(18033);
  EXPECT_STREQ(after, "Second, longer text that replaced it");
  // The text handed out before the replacement still reads the same.
  EXPECT_STREQ(before, "First text");
  RemoveStringResources(second);
  EXPECT_EQ(GetMessageText(18033), before);  // the same text again: the copy kept before

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  // Four readers collect up to 100000 pointers each while the main thread adds and removes the
  // replacement 2000 times; the pointers are checked only after collection, so each must still
  // point to one of the two texts.
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      std::vector<const char*> seen;
      while (!stop.load() && seen.size() < 100000) seen.push_back(GetMessageText(18033));
      for (const char* text : seen) {
        if (std::strcmp(text, "First text") != 0 &&
            std::strcmp(text, "Second, longer text that replaced it") != 0) {
          ++wrong;
        }
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    AddStringResources(second, 1);
    RemoveStringResources(second);
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  RemoveStringResources(first);
}

TEST(MessageTable, EveryIdTheFoundationRaisesHasItsText) {
  // Every id in this list must have its own text.
  for (UINT id : {18000u, 18001u, 18002u, 18003u, 18004u, 18005u, 18008u, 18016u, 18017u,
                  18019u, 18021u, 18025u, 18026u}) {
    EXPECT_STRNE(GetMessageText(id), "***") << id;
  }
  // These ids have no text, now that the resources added above are removed again.
  for (UINT id : {18027u, 18028u, 18032u, 18033u, 18034u, 18035u}) {
    EXPECT_STREQ(GetMessageText(id), "***") << id;
  }
}

TEST(Raising, RaiseMessageCarriesTextAndCodeAndIsAnAException) {
  try {
    // Caught through the AException base, the object must still be a TException.
    RaiseMessage(18008);
    FAIL();
  } catch (const AException& base) {
    const auto* e = dynamic_cast<const TException*>(&base);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Message(), "Invalid directory name.");
    // The code defaults to 0 when none is given.
    EXPECT_EQ(e->Code(), 0);
  }
  try {
    RaiseMessage(18001, 13);
    FAIL();
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), "An error occurred. The file could not be deleted.");
    EXPECT_EQ(e.Code(), 13);
  }
  try {
    // An empty text gives a TException without a message, whose Message is "".
    RaiseError("");
    FAIL();
  } catch (const TException& e) {
    EXPECT_FALSE(e.HasMessage());
    EXPECT_STREQ(e.Message(), "");
  }
}

TEST(Raising, MessagesWithAPathFillInOnlyTheirPlaceholder) {
  try {
    // The UTF-16 path is converted to UTF-8, and its own "%s" and "%d" stay as they are: only the
    // message's placeholder is filled.
    RaiseMessage(18000, TString(u"/pics/caf\u00e9 %s %d.jpg"), ENOENT);
    FAIL();
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(),
                 "/pics/caf\xc3\xa9 %s %d.jpg\nAn error occurred. This file could not be opened.");
    EXPECT_EQ(e.Code(), ENOENT);
  }
  // "%%" becomes "%", and "%d" is left unfilled.
  EXPECT_EQ(FormatMessageText("100%% of %s, %d", "x"), "100% of x, %d");
  std::string longPath(3000, 'p');
  // A 3000-character path is cut so that the result is 999 characters long.
  EXPECT_EQ(FormatMessageText("%s", longPath.c_str()).Length(), 999);
}

TEST(Raising, CopiesShareTheTextsAndLeaveTheHeapAsItWas) {
  TMemoryHeap& heap = StringHeap();
  std::size_t before = heap.BlocksInUse();
  try {
    RaiseError("shared text", 5);
  } catch (const TException& caught) {
    TException copy(caught);
    copy.SetWideMessage(TString(u"wide"));
    TException second(copy);
    // Copies share the message block, so the pointers are equal.
    EXPECT_EQ(copy.Message(), caught.Message());  // the same block
    EXPECT_EQ(second.WideMessage().Chars(), copy.WideMessage().Chars());
    EXPECT_EQ(second.Code(), 5);
    try {
      // Raise throws a copy that keeps both the text and the code.
      Raise(second);
    } catch (const TException& again) {
      EXPECT_STREQ(again.Message(), "shared text");
      EXPECT_EQ(again.Code(), 5);
    }
  }
  EXPECT_EQ(heap.BlocksInUse(), before);
}

TEST(Raising, DiskFullNamesTheFileSystemAndOtherCodesPass) {
  // Codes other than ENOSPC and EDQUOT, and 0, pass without throwing.
  EXPECT_NO_THROW(RaiseIfDiskFull(EACCES, TString(u"/tmp/x")));
  EXPECT_NO_THROW(RaiseIfDiskFull(0, TString(u"/tmp/x")));
  char mount[4096];
  // The expected volume comes from the same function the message uses.
  ASSERT_TRUE(GetVolumePathNameA("/proc/self/status", mount, sizeof mount));
  for (int code : {ENOSPC, EDQUOT}) {
    try {
      RaiseIfDiskFull(code, TString(u"/proc/self/status"));
      FAIL() << code;
    } catch (const TException& e) {
      EXPECT_EQ(std::string(e.Message()),
                std::string("There is not enough disk space on partition ") + mount + ".");
      EXPECT_EQ(e.Code(), code);
    }
  }
}

TEST(OutOfMemory, AnUnsatisfiableAllocationRaisesOutOfMemory) {
  TMemoryHeap& heap = DefaultHeap();
  try {
    // A request for 0xFFFFFFFF bytes raises "Out of memory" with code 0.
    heap.Allocate(0xFFFFFFFFu);
    FAIL() << "no exception";
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), "Out of memory");
    EXPECT_EQ(e.Code(), 0);
  }
  TString text(u"abc");
  // The failed insert leaves the string as it was.
  EXPECT_THROW(text.Insert(0, u'x', 0x7FFFFFF0), TException);
  EXPECT_EQ(text, u"abc");
}

TEST(OutOfMemory, TheHandlerIsInstalledAndAlsoSpeaksBadAlloc) {
  // A new handler must be installed.
  std::new_handler handler = std::get_new_handler();
  ASSERT_NE(handler, nullptr);
  // Code that asks for memory without exceptions expects a bad_alloc from the handler.
  EXPECT_THROW(handler(), std::bad_alloc);
  // The object the handler throws is caught both as std::bad_alloc and as TException.
  EXPECT_THROW(handler(), TException);
}

}  // namespace
