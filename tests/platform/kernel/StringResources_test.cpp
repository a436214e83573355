/*
 * Exercises the string resource table: lookups before and after AddStringResources, truncation to
 * the caller's buffer at a character boundary, a later table overriding an id, and removal.
 */
#include "platform/kernel/StringResources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StringResources, LookupCopiesAndTruncatesWholeCharacters) {
  char buffer[16];
  // With no table registered, the lookup returns 0 and still leaves an empty string in the buffer.
  EXPECT_EQ(LoadStringA(nullptr, 57344, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");

  static const StringResource table[] = {{57344, "Title"}, {140, "caf\xc3\xa9 caf\xc3\xa9"}};
  AddStringResources(table, 2);
  EXPECT_EQ(LoadStringA(nullptr, 57344, buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "Title");
  char small[5];
  // Room for 4 bytes: "caf" and half of the "é", which is left out whole.
  EXPECT_EQ(LoadStringA(nullptr, 140, small, sizeof small), 3);
  EXPECT_STREQ(small, "caf");
  // A zero-length buffer gets nothing copied and a result of 0.
  EXPECT_EQ(LoadStringA(nullptr, 140, buffer, 0), 0);

  static const StringResource later[] = {{57344, "Newer"}};
  // Both tables hold 57344, and the one added last wins; once both are removed, the id is unknown
  // again.
  AddStringResources(later, 1);
  LoadStringA(nullptr, 57344, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Newer");
  RemoveStringResources(later);
  RemoveStringResources(table);
  EXPECT_EQ(LoadStringA(nullptr, 57344, buffer, sizeof buffer), 0);
}

}  // namespace
