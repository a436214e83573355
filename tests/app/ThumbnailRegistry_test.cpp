#include "app/ThumbnailRegistry.h"

#include "app/RegistryBytes.h"
#include "foundation/files/TMappedFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

namespace {

void Set32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(ThumbnailRegistry, EmptyRegistry) {
  std::string bytes = RegistryBytes({}, 96);
  EXPECT_EQ(bytes.size(), 28u);  // 24 bytes of header and the marker
  CThumbnailRegistry registry;
  ASSERT_TRUE(registry.Attach(bytes.data(), bytes.size()));
  EXPECT_EQ(registry.GetCount(), 0);
  EXPECT_EQ(registry.GetThumbnailSize(), 96);
}

TEST(ThumbnailRegistry, IndexOrderNamesAndThumbnails) {
  std::string bytes = RegistryBytes({{"a.jpg", "JPEGDATA"}, {"sub/pic.jpg", ""}, {"c.png", "P"}},
                                    80, {2, 0, 1});
  CThumbnailRegistry registry;
  std::string reason;
  ASSERT_TRUE(registry.Attach(bytes.data(), bytes.size(), &reason)) << reason;
  ASSERT_EQ(registry.GetCount(), 3);
  EXPECT_STREQ(registry.GetEntryName(0), "c.png");
  EXPECT_STREQ(registry.GetEntryName(1), "a.jpg");
  EXPECT_STREQ(registry.GetEntryName(2), "sub/pic.jpg");
  EXPECT_EQ(registry.GetEntryNameLength(2), 11);
  EXPECT_EQ(registry.GetEntryThumbnailSize(1), 8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(registry.GetEntryThumbnailData(1)), 8), "JPEGDATA");
  EXPECT_EQ(registry.GetEntryThumbnailSize(2), 0u);
  EXPECT_EQ(registry.GetEntryThumbnailData(2), nullptr);
  EXPECT_EQ(registry.GetEntryName(3), nullptr);
  EXPECT_EQ(registry.GetEntryName(-1), nullptr);
}

struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
};

TEST(ThumbnailRegistry, DamagedRegistriesAreRejectedNeverFollowed) {
  const std::string good = RegistryBytes({{"a.jpg", "1234"}, {"b.jpg", "56"}}, 80);
  const std::size_t trailer = good.size() - 12;  // marker and two index elements
  const Damage damages[] = {
      {"marker byte", [&](std::string& b) { b[trailer] ^= 0x01; }},
      {"count too large", [](std::string& b) { Set32(b, 16, 1000); }},
      {"count huge", [](std::string& b) { Set32(b, 16, 0x7FFFFFFF); }},
      {"count negative", [](std::string& b) { Set32(b, 16, 0xFFFFFFFF); }},
      {"index past the end", [&](std::string& b) { Set32(b, trailer + 4, 0xFFFFFFF0); }},
      {"index into the header", [&](std::string& b) { Set32(b, trailer + 4, 3); }},
      {"index into the trailer", [&](std::string& b) { Set32(b, trailer + 8, static_cast<std::uint32_t>(trailer)); }},
      {"name too long", [](std::string& b) { b[24] = 0x7F; b[25] = 0x7F; }},
      {"name negative", [](std::string& b) { b[25] = static_cast<char>(0x80); }},
      {"name unterminated", [](std::string& b) { b[24 + 2 + 5] = 'x'; }},
      {"thumbnail too long", [](std::string& b) { Set32(b, 24 + 2 + 6, 0x10000000); }},
      {"thumbnail wraps", [](std::string& b) { Set32(b, 24 + 2 + 6, 0xFFFFFFFF); }},
      {"edge zero", [](std::string& b) { Set32(b, 20, 0); }},
      {"edge huge", [](std::string& b) { Set32(b, 20, 1000000); }},
      {"truncated", [](std::string& b) { b.resize(20); }},
  };
  CThumbnailRegistry registry;
  ASSERT_TRUE(registry.Attach(good.data(), good.size()));
  for (const Damage& d : damages) {
    std::string bytes = good;
    d.apply(bytes);
    std::string reason;
    EXPECT_FALSE(registry.Attach(bytes.data(), bytes.size(), &reason)) << d.what;
    EXPECT_FALSE(reason.empty()) << d.what;
    EXPECT_FALSE(registry.IsAttached());
    EXPECT_EQ(registry.GetCount(), 0);
  }
}

TEST(ThumbnailRegistry, NamesThatLeaveTheFolderAreRejected) {
  for (const char* name : {"../x.jpg", "/etc/passwd", "sub/../../x.jpg", ".."}) {
    std::string bytes = RegistryBytes({{name, ""}}, 80);
    CThumbnailRegistry registry;
    EXPECT_FALSE(registry.Attach(bytes.data(), bytes.size())) << name;
  }
  for (const char* name : {"..x.jpg", "sub/.hidden.jpg", "a..b.jpg"}) {
    std::string bytes = RegistryBytes({{name, ""}}, 80);
    CThumbnailRegistry registry;
    EXPECT_TRUE(registry.Attach(bytes.data(), bytes.size())) << name;
  }
}

TEST(ThumbnailRegistry, EveryTruncationAndRandomDamageEndsCleanly) {
  const std::string good = RegistryBytes({{"a.jpg", std::string(40, 'j')}, {"dir/b.png", "pp"}}, 64, {1, 0});
  std::mt19937 random(7);
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<char> copy(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    CThumbnailRegistry registry;
    registry.Attach(copy.data(), copy.size());
  }
  for (int round = 0; round < 5000; ++round) {
    std::vector<char> copy(good.begin(), good.end());
    for (int flips = 0; flips < 3; ++flips) copy[random() % copy.size()] = static_cast<char>(random());
    CThumbnailRegistry registry;
    if (registry.Attach(copy.data(), copy.size())) {
      for (LONG i = 0; i < registry.GetCount(); ++i) {
        std::size_t length = std::strlen(registry.GetEntryName(i));
        EXPECT_EQ(length, static_cast<std::size_t>(registry.GetEntryNameLength(i)));
        const BYTE* data = registry.GetEntryThumbnailData(i);
        if (data != nullptr) {
          const char* start = copy.data();
          EXPECT_GE(reinterpret_cast<const char*>(data), start);
          EXPECT_LE(reinterpret_cast<const char*>(data) + registry.GetEntryThumbnailSize(i),
                    start + copy.size());
        }
      }
    }
  }
}

TEST(ThumbnailRegistry, ReadsFromTheMappedFile) {
  TempFolder folder;
  std::string bytes = RegistryBytes({{"x.jpg", "abc"}}, 80);
  std::ofstream(folder / "ThumbnailRegistry.dat", std::ios::binary) << bytes;
  TMappedFile mapping(TPath((folder / "ThumbnailRegistry.dat").c_str()), OpenRead | RandomAccess, true);
  CThumbnailRegistry registry;
  ASSERT_TRUE(registry.Attach(mapping));
  EXPECT_STREQ(registry.GetEntryName(0), "x.jpg");
  EXPECT_EQ(registry.GetEntryThumbnailSize(0), 3u);
}

}  // namespace
