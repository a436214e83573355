/*
 * Builds and throws the foundation's exceptions. Texts come from message ids through
 * GetMessageText, and FormatMessageText puts a path or partition into their first "%s".
 * RaiseIfDiskFull turns the disk-full error codes into the message that names the full partition.
 */
#include "foundation/errors/TException.h"

#include "platform/kernel/VolumePath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

TException::TException(const char* message, LONG code) : m_code(code) {
  if (message != nullptr && *message != 0) {
    // Without memory for the text the exception still goes out, only without a message.
    try {
      m_message = TNarrowString(message);
    } catch (const AException&) {
    }
  }
}


void RaiseError(const char* text) { throw TException(text, 0); }

void RaiseError(const char* text, LONG code) { throw TException(text, code); }

void RaiseMessage(UINT id) { RaiseError(GetMessageText(id), 0); }

void RaiseMessage(UINT id, LONG code) { RaiseError(GetMessageText(id), code); }

void RaiseMessage(UINT id, const TString& argument, LONG code) {
  TNarrowString text = FormatMessageText(GetMessageText(id), TNarrowString(argument).c_str());
  RaiseError(text.c_str(), code);
}

// Throws a TException copied from the argument's TException part.
void Raise(const TException& exception) { throw TException(exception); }

TNarrowString FormatMessageText(const char* message, const char* argument) {
  constexpr std::size_t kLimit = 999;
  std::string out;
  bool filled = false;
  // Example: "%s in %%d%s" with "a" gives "a in %d%s": "%%" becomes "%", and only the first "%s"
  // is filled.
  for (const char* p = message; p != nullptr && *p != 0; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !filled) {
      out += argument != nullptr ? argument : "(null)";
      filled = true;
      ++p;
    } else {
      out += *p;
    }
    // The check after each step stops the copy once 999 bytes are reached; an inserted argument
    // can overshoot that, and the resize below trims it.
    if (out.size() >= kLimit) break;
  }
  if (out.size() > kLimit) out.resize(kLimit);
  return TNarrowString(out.c_str(), static_cast<int>(out.size()));
}

void RaiseIfDiskFull(LONG code, const TString& path) {
  if (code != ENOSPC && code != EDQUOT) return;
  TNarrowString narrow(path);
  char mount[4096];
  // When the volume lookup fails, the path itself is named instead of its partition.
  const char* partition = GetVolumePathNameA(narrow.c_str(), mount, sizeof mount) ? mount
                                                                                     : narrow.c_str();
  TNarrowString text = FormatMessageText(GetMessageText(kMsgDiskFull), partition);
  RaiseError(text.c_str(), code);
}
