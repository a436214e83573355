/*
 * Registered tables are kept by pointer in one locked list. LoadStringA scans them newest first,
 * then copies the text outside the lock, cutting it on a UTF-8 character boundary.
 */
#include "platform/kernel/StringResources.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Table {
  const StringResource* entries;
  std::size_t count;
};

struct Registry {
  std::mutex lock;
  std::vector<Table> tables;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every static that may look a text up
  return *registry;
}

}  // namespace

void AddStringResources(const StringResource* table, std::size_t count) {
  if (table == nullptr || count == 0) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.tables.push_back({table, count});
}

// Drops every entry with this start pointer, so a table added twice goes in one call. An unknown
// pointer changes nothing.
void RemoveStringResources(const StringResource* table) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto& tables = registry.tables;
  tables.erase(std::remove_if(tables.begin(), tables.end(),
                              [table](const Table& t) { return t.entries == table; }),
               tables.end());
}

int LoadStringA(HANDLE /*module*/, UINT id, char* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = 0;
  const char* text = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // An entry with a null text is passed over, so the search goes on to older tables rather than
    // ending empty.
    for (auto t = registry.tables.rbegin(); t != registry.tables.rend() && !text; ++t) {
      for (std::size_t i = 0; i < t->count; ++i) {
        if (t->entries[i].id == id && t->entries[i].text != nullptr) {
          text = t->entries[i].text;
          break;
        }
      }
    }
  }
  if (text == nullptr) return 0;
  std::size_t length = std::strlen(text);
  // capacity is at least 1 here, so room cannot wrap. For example, with capacity 4 and the bytes
  // 'a','b',0xC3,0xA9: room is 3, and text[3] is a continuation byte, so length backs up to 2 and
  // "ab" is copied.
  std::size_t room = static_cast<std::size_t>(capacity) - 1;
  if (length > room) {
    length = room;
    // Back up over continuation bytes so the cut falls between characters.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
  return static_cast<int>(length);
}
