// TArchiveStream: the bytes under a TArchive. A saving stream writes into a buffer of its
// own that grows as needed; a loading stream reads a copy of the bytes it was given and
// never reads outside them. Positions are offsets from the buffer's start.
#pragma once

#include "foundation/text/TNarrowString.h"
#include "platform/kernel/Types.h"

#include <vector>

class TArchiveStream {
 public:
  // Saving, into a new empty buffer.
  explicit TArchiveStream(bool swapBytes);
  // Loading from a copy of `size` bytes.
  TArchiveStream(const void* bytes, DWORD size, bool swapBytes);
  virtual ~TArchiveStream() = default;
  TArchiveStream(const TArchiveStream&) = delete;
  TArchiveStream& operator=(const TArchiveStream&) = delete;

  virtual DWORD Position() const { return m_position; }
  // Saving: writes `count` bytes (zeros for null data). Loading: reads them into `data`.
  // Either way the position advances; a read past the end raises a TException.
  virtual void Transfer(void* data, DWORD count);
  // Loading: the zero-terminated text at the position; the position moves past its
  // terminator. A text that runs to the end of the bytes raises a TException.
  virtual TNarrowString ReadText();

  bool IsSaving() const { return m_saving; }
  bool SwapsBytes() const { return m_swapBytes; }
  const BYTE* Base() const { return m_buffer.data(); }
  DWORD Size() const { return static_cast<DWORD>(m_buffer.size()); }
  // Loading may move anywhere inside the bytes or to their end.
  void SetPosition(DWORD position);

  void WriteRepeated(BYTE value, DWORD count);
  void WriteText(const char* text, bool withTerminator);
  // 32-bit values, byte-swapped when the stream says so.
  void WriteInt(DWORD value);
  void ReadInts(DWORD* values, DWORD count);
  // Zeros up to the next multiple of n (n > 1); the aligned position.
  DWORD Align(DWORD n);

  // Saving: replaces bytes already written, for headers filled in after their node.
  void PutAt(DWORD offset, const void* data, DWORD count);

 private:
  // Saving: makes room for `count` more bytes at the position.
  void Reserve(DWORD count);

  std::vector<BYTE> m_buffer;
  DWORD m_position = 0;
  bool m_saving;
  bool m_swapBytes;
};

// The stored form of a 32-bit value under the stream's byte order, and back.
DWORD SwapIf(bool swap, DWORD value);
