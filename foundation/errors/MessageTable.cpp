/*
 * Resolves a message id to its text. It first searches a fixed built-in table, then loads the
 * program's string resource, and finally falls back to "***". Each resource text is kept in a
 * store that lasts for the whole process, so every pointer handed out stays valid. A mutex guards
 * the store, so lookups may come from any thread.
 */
#include "foundation/errors/TException.h"

#include "platform/kernel/StringResources.h"

#include <list>
#include <map>
#include <mutex>
#include <string>

namespace {

// One row of the built-in table: an id and a string literal, which is returned as it stands,
// without a copy.
struct MessageEntry {
  UINT id;
  const char* text;
};

// Searched in this order; the first entry with a null text ends the table.
constexpr MessageEntry kMessages[] = {
    {18009,
     "This file is already in use by an application. It can therefore not be overwritten. "
     "Please use another name."},
    {18025,
     "%s\nThis file could not be accessed. It is already in use by some other application. "
     "This application must be finished before the file can be accessed"},
    {18010,
     "A file with this name already exists. Do you want to make a backup of this file before "
     "saving the new one? (In the backup, the first letter in the extension will be changed "
     "to a ~)?"},
    {18011,
     "The backup file could not be created! The whole operation has been canceled and your "
     "file has not been saved!"},
    {18000, "%s\nAn error occurred. This file could not be opened."},
    {18001, "An error occurred. The file could not be deleted."},
    {18002,
     "The program was unable to read properly %s. If this problem persists, please check the "
     "integrity of the disk, it might be damaged."},
    {18003,
     "The program was unable to write properly to this drive/partition. If this problem "
     "persists, please check the integrity of the disk, it might be damaged."},
    {18004,
     "The program was unable to seek properly on this drive/partition. If this problem "
     "persists, please check the integrity of the disk, it might be damaged."},
    {18005, "An error occurred. The file could not be resized."},
    {18006, "An error occurred. The file could not be copied."},
    {18018, "An error occurred. The directory could not be created."},
    {18007, "An unknown error occurred. The file could not be moved."},
    {18008, "Invalid directory name."},
    {18013,
     "The file could not be renamed. Please make sure that the disk is not write protected "
     "and that the file is not already open."},
    {18014,
     "This disk partition could not be accessed. If it is a CD-ROM or a removable disk, make "
     "sure the disk is inserted properly."},
    {18015, "The partition could not be given a label. Make sure the disk is not write protected."},
    {18016, "%s\nAn error occurred. This file could not be created."},
    {18017, "An unknown error occurred. The file attributes could not be set."},
    {18019, "There is not enough disk space on partition %s."},
    {18020, "An error occurred. The file could not be uncompressed/copied."},
    {18021, "Unknown file error: Unable to create mapped file."},
    {18026,
     "File error caused by lack of space in the virtual memory file. Please increase the size "
     "of the virtual memory file in the Windows' Control Panel (Virtual Memory settings)."},
    {18023, "It is not possible to increase the database size. The disk is probably full."},
    {18022,
     "Serious error. It is not possible to increase the database size. You must close the "
     "file now!"},
    {18024, "This file is of the wrong type."},
    {18012, "File error"},
    {18036, "An error has occured. The file could not be written successfully."},
    {18031, " cents"},
    {18029, "Undo: "},
    {18030, "Do: "},
    {0, nullptr},
};

// Texts found among the string resources, kept for the life of the process: a text once
// handed out stays valid whatever later lookups find, so an id whose resource text changes
// gets a further copy and keeps the ones before it. The same text is not copied twice.
struct ResourceCopies {
  // Held across both the search of an id's list and the append to it, so two threads cannot add
  // the same text twice.
  std::mutex lock;
  // A std::list rather than a vector: appending to a list never moves its existing strings, so
  // every c_str() returned earlier stays valid.
  std::map<UINT, std::list<std::string>> texts;
};

ResourceCopies& Copies() {
  // Made with new and never deleted, so it outlives the static destructors, and a message asked
  // for during exit still finds the store.
  static ResourceCopies* copies = new ResourceCopies;
  return *copies;
}

}  // namespace

const char* GetMessageText(UINT id) {
  // Stops at the null-text sentinel; rows are compared in table order, so if an id appeared twice
  // the first row would win.
  for (const MessageEntry* entry = kMessages; entry->text != nullptr; ++entry) {
    if (entry->id == id) return entry->text;
  }
  // LoadStringA is given the buffer's size, so a longer resource text comes back cut to fit it.
  char buffer[1000];
  // A result of 0 (no such resource, or an empty one) falls through to "***".
  if (LoadStringA(nullptr, id, buffer, sizeof buffer) > 0) {
    ResourceCopies& copies = Copies();
    std::lock_guard<std::mutex> guard(copies.lock);
    // operator[] creates an empty list the first time an id is seen.
    std::list<std::string>& kept = copies.texts[id];
    // Example: if resource 5000 yields "A", then "B", then "A" again, the list holds "A" and "B",
    // and the third call returns the first copy of "A".
    for (const std::string& text : kept) {
      if (text == buffer) return text.c_str();
    }
    kept.emplace_back(buffer);
    return kept.back().c_str();
  }
  // A string literal, so even the fallback is never null and never freed.
  return "***";
}
