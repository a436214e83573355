// The foundation's exception. Every foundation failure is thrown as a TException carrying a
// message text and the platform error code (errno on this host, 0 when there is none).
// Handlers that catch AException catch every foundation exception.
#pragma once

#include "foundation/text/TNarrowString.h"
#include "foundation/text/TString.h"
#include "platform/kernel/Types.h"

#include <new>

class AException {
 public:
  virtual ~AException() = default;
};

class TException : public AException {
 public:
  TException() = default;
  // A null or empty message leaves the exception without one.
  explicit TException(const char* message, LONG code = 0);

  // Copies share the texts.
  TException(const TException&) = default;
  TException& operator=(const TException&) = default;

  // The message, or "" when there is none.
  const char* Message() const { return m_message.c_str(); }
  bool HasMessage() const { return !m_message.IsEmpty(); }
  LONG Code() const { return m_code; }
  // Always 0 here; kept with the exception for callers that read it.
  DWORD Reserved() const { return m_reserved; }
  // The process-wide source name; the foundation leaves it empty.
  const TNarrowString& Source() const { return m_source; }
  // Never set by the foundation; copied along when present.
  const TString& WideMessage() const { return m_wideMessage; }
  void SetWideMessage(const TString& message) { m_wideMessage = message; }

 protected:
  // Shares a message that already exists: nothing is allocated.
  TException(const TNarrowString& message, LONG code) : m_code(code), m_message(message) {}

 private:
  TNarrowString m_source;
  LONG m_code = 0;
  DWORD m_reserved = 0;
  TNarrowString m_message;
  TString m_wideMessage;
};

// The exception raised when memory runs out. It is also a std::bad_alloc, so that code
// outside the foundation that asks the language for memory without exceptions (the
// non-throwing operator new) still gets its null pointer instead of an unexpected throw.
class TOutOfMemoryException : public TException, public std::bad_alloc {
 public:
  TOutOfMemoryException();
  const char* what() const noexcept override { return "Out of memory"; }
};

// Message ids of the foundation's table.
enum : UINT {
  kMsgCannotOpen = 18000,
  kMsgCannotDelete = 18001,
  kMsgCannotRead = 18002,
  kMsgCannotWrite = 18003,
  kMsgCannotSeek = 18004,
  kMsgCannotResize = 18005,
  kMsgCannotCopy = 18006,
  kMsgCannotMove = 18007,
  kMsgInvalidDirectory = 18008,
  kMsgFileInUseOverwrite = 18009,
  kMsgCannotCreate = 18016,
  kMsgCannotSetAttributes = 18017,
  kMsgCannotCreateDirectory = 18018,
  kMsgDiskFull = 18019,
  kMsgCannotMap = 18021,
  kMsgSharingViolation = 18025,
  kMsgVirtualMemoryFull = 18026,
};

// The text of a message id: the foundation's table first, then the program's string
// resources, else "***". Never null; the text lives as long as the process.
const char* GetMessageText(UINT id);

[[noreturn]] void RaiseError(const char* text);
[[noreturn]] void RaiseError(const char* text, LONG code);
[[noreturn]] void RaiseMessage(UINT id);
[[noreturn]] void RaiseMessage(UINT id, LONG code);
// Raises message `id` with its "%s" filled in with the 8-bit form of `argument` (a path).
[[noreturn]] void RaiseMessage(UINT id, const TString& argument, LONG code);
[[noreturn]] void Raise(const TException& exception);

// Raises message 18019 naming the file system that holds `path` when `code` says the disk is
// full (ENOSPC or EDQUOT); otherwise returns.
void RaiseIfDiskFull(LONG code, const TString& path);

// Fills the first "%s" of a message with `argument` (and turns "%%" into "%"); any other "%"
// is left as it stands, so a text from outside the program can never act as a format. The
// result is cut to 999 bytes, like the 1000-byte buffer such messages are formatted in.
TNarrowString FormatMessageText(const char* message, const char* argument);
