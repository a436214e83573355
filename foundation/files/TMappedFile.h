// TMappedFile: a file opened through TFile with a mapping over it, and the views mapped from
// that mapping. The mapping has one size for its whole life: the file's size at creation, or
// a maximum given by the caller (which a writable mapping makes the file's size).
#pragma once

#include "foundation/containers/TItemList.h"
#include "foundation/files/TFile.h"

class TMemoryHeap;
class TMappedFile;

class TMappedView : public TRootObject {
 public:
  explicit TMappedView(TMappedFile* owner) : m_owner(owner) {}
  ~TMappedView() override;

  // Maps `size` bytes from `offset` (size 0: the whole mapping). Raises 18026 when address
  // space runs out, 18021 otherwise.
  void MapView(DWORD offset, DWORD size);
  // Returns the object's memory to the heap it came from.
  void Destroy() override;

  void* BaseAddress() const { return m_base; }
  DWORD Size() const { return m_size; }
  DWORD Offset() const { return m_offset; }
  DWORD End() const { return m_end; }
  bool IsMapped() const { return m_mapped; }

 private:
  TMappedFile* m_owner;
  void* m_base = nullptr;
  DWORD m_size = 0;
  DWORD m_offset = 0;
  DWORD m_end = 0;
  bool m_mapped = false;
};

class TMappedFile : public TStorage {
 public:
  // Opens the file and creates the mapping (with one whole view when mapWhole is set).
  // Raises on failure and then leaves nothing behind: no mapping, no file object, and no
  // file if this construction created it.
  TMappedFile(const TPath& path, DWORD flags, bool mapWhole, DWORD maximumSize = 0);
  ~TMappedFile() override;
  TMappedFile(const TMappedFile&) = delete;
  TMappedFile& operator=(const TMappedFile&) = delete;

  void CreateMapping(bool mapWhole, DWORD maximumSize);
  // A new view of `size` bytes from `offset` (0: the whole mapping), kept with the others.
  TMappedView* AddView(DWORD offset, DWORD size);

  // The first view's data and size; null and 0 without a view.
  void* BaseAddress() const;
  DWORD ViewSize() const;
  // The mapping size.
  DWORD GetSize() override { return m_mappingSize; }
  DWORD InitialSize() const { return m_initialSize; }

  TFile& File() const { return *m_file; }
  HANDLE Mapping() const { return m_mapping; }
  DWORD ViewAccess() const { return m_viewAccess; }
  const TItemList& Views() const { return m_views; }

 private:
  void DestroyFile();

  HANDLE m_mapping = nullptr;
  TFile* m_file = nullptr;
  DWORD m_mappingSize = 0;
  DWORD m_initialSize = 0;
  TItemList m_views{true};
  bool m_ownsFile = true;
  DWORD m_viewAccess = 0;
  DWORD m_protection = 0;
};

// One of "ah1", "ah2" and the default heap, chosen by a minimal-standard random sequence.
TMemoryHeap& PickHeap();

// The step of that sequence: state * 16807 modulo 2^31 - 1, without leaving 32 bits.
std::int32_t NextMinimalStandard(std::int32_t state);
