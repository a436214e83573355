// The program's string resources: numbered texts that the application registers at start-up
// and that the foundation looks up by id (message texts not in its own table, window titles).
#pragma once

#include "platform/kernel/Types.h"

#include <cstddef>

struct StringResource {
  UINT id;
  const char* text;  // UTF-8; must outlive the program's use of the table
};

// Adds a table of resources. Tables added later are searched first, so a test or the
// application can supply a text for an id. The table itself is not copied.
void AddStringResources(const StringResource* table, std::size_t count);

// Removes a table added before (tests use this to leave the process as they found it).
void RemoveStringResources(const StringResource* table);

// Copies the text of resource `id` into `buffer` (at most capacity - 1 bytes, never cutting a
// character in two) and terminates it. Returns the number of bytes copied, 0 when there is no
// such resource. `module` names the module whose resources are meant; the program has one.
int LoadStringA(HANDLE module, UINT id, char* buffer, int capacity);
