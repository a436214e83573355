// Which path rules TPath follows, and where it asks about special folders.
//
// The host's rules (POSIX) are the default: root "/", separator "/", "\" an ordinary
// character, no drive letters or network roots, identity case-sensitive. The Windows rules
// (drive letters, "\\server\share" roots, either separator read, "\" written, case
// ignored) stay selectable, one thread at a time, so that paths of that form can be handled.
#pragma once

#include "foundation/text/TString.h"

enum class TPathSyntax { Posix, Windows };

// The rules in force on the calling thread.
TPathSyntax CurrentPathSyntax();

// Selects rules for the calling thread while it lives.
class TScopedPathSyntax {
 public:
  explicit TScopedPathSyntax(TPathSyntax syntax);
  ~TScopedPathSyntax();
  TScopedPathSyntax(const TScopedPathSyntax&) = delete;
  TScopedPathSyntax& operator=(const TScopedPathSyntax&) = delete;

 private:
  TPathSyntax m_saved;
};

// Where the special folders come from. The default asks the platform; another source can
// stand in on one thread (a program that runs on paths of another system, or a test).
class TPathEnvironment {
 public:
  virtual ~TPathEnvironment() = default;
  virtual TString CurrentDirectory() const;
  // The program file's full name.
  virtual TString ModuleFileName() const;
  virtual TString WindowsDirectory() const;
  // Ends with a separator; empty when there is none.
  virtual TString TempPath() const;
};

const TPathEnvironment& CurrentPathEnvironment();

class TScopedPathEnvironment {
 public:
  explicit TScopedPathEnvironment(const TPathEnvironment& environment);
  ~TScopedPathEnvironment();
  TScopedPathEnvironment(const TScopedPathEnvironment&) = delete;
  TScopedPathEnvironment& operator=(const TScopedPathEnvironment&) = delete;

 private:
  const TPathEnvironment* m_saved;
};

// The separators of the rules in force: "\\/" (backslash first, so it is the one written) or
// "/".
const char16_t* PathSeparators();
bool IsPathSeparator(char16_t c);
