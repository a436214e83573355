// Builds the bytes of a thumbnail registry for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RegistryEntry {
  std::string name;
  std::string thumbnail;
};

inline void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Entries are written in the order given; `order` lists entry numbers in display order
// (empty: the order given).
inline std::string RegistryBytes(const std::vector<RegistryEntry>& entries, int edge,
                                 std::vector<int> order = {}) {
  std::string out(16, 'h');
  Put32(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, static_cast<std::uint32_t>(edge));
  std::vector<std::uint32_t> offsets;
  for (const RegistryEntry& e : entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    out += static_cast<char>(e.name.size() & 0xFF);
    out += static_cast<char>((e.name.size() >> 8) & 0xFF);
    out += e.name;
    out += '\0';
    Put32(out, static_cast<std::uint32_t>(e.thumbnail.size()));
    out += e.thumbnail;
  }
  if (order.empty()) {
    for (std::size_t i = 0; i < entries.size(); ++i) order.push_back(static_cast<int>(i));
  }
  Put32(out, 0xA123456Bu);
  for (int i : order) Put32(out, offsets[static_cast<std::size_t>(i)]);
  return out;
}
