// TContainer: what the foundation's containers share: an owns flag, a sorted flag, the
// number of elements and a value for the owner's own use.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>

class TContainer {
 public:
  static constexpr DWORD kOwnsItems = 0x1;
  static constexpr DWORD kSorted = 0x4;

  explicit TContainer(bool ownsItems, std::intptr_t userValue = 0)
      : m_flags(ownsItems ? kOwnsItems : 0), m_userValue(userValue) {}
  TContainer(const TContainer&) = delete;
  TContainer& operator=(const TContainer&) = delete;
  virtual ~TContainer() = default;

  int Count() const { return m_count; }
  bool IsEmpty() const { return m_count == 0; }
  bool OwnsItems() const { return (m_flags & kOwnsItems) != 0; }
  bool IsSorted() const { return (m_flags & kSorted) != 0; }
  DWORD Flags() const { return m_flags; }
  std::intptr_t UserValue() const { return m_userValue; }
  void SetUserValue(std::intptr_t value) { m_userValue = value; }

 protected:
  DWORD m_flags;
  int m_count = 0;
  std::intptr_t m_userValue;
};
