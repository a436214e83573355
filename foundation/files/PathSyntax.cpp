/*
 * Keeps the path rules and the special-folder source per thread. RAII scopes swap in a new value
 * and restore the one they found, so scopes nest and unwind in reverse order. The default
 * environment gets each folder from a platform call into a fixed buffer.
 */
#include "foundation/files/PathSyntax.h"

#include "platform/kernel/SpecialFolders.h"

#include <climits>

namespace {

thread_local TPathSyntax t_syntax = TPathSyntax::Posix;
// Null means the shared host environment in CurrentPathEnvironment.
thread_local const TPathEnvironment* t_environment = nullptr;

// Platform paths are read into buffers of the host's longest path.
constexpr DWORD kPathBuffer = PATH_MAX;

template <typename Query>
TString AskPlatform(Query query) {
  char buffer[kPathBuffer];
  buffer[0] = 0;
  DWORD n = query(buffer, kPathBuffer);
  // 0 is the call's failure, and a count at or above the buffer size means the text did not fit;
  // both give an empty string rather than a cut path.
  if (n == 0 || n >= kPathBuffer) return TString();
  return TString(buffer, static_cast<int>(n));
}

}  // namespace

TPathSyntax CurrentPathSyntax() { return t_syntax; }

TScopedPathSyntax::TScopedPathSyntax(TPathSyntax syntax) : m_saved(t_syntax) { t_syntax = syntax; }

TScopedPathSyntax::~TScopedPathSyntax() { t_syntax = m_saved; }

TString TPathEnvironment::CurrentDirectory() const {
  return AskPlatform([](char* b, DWORD n) { return GetCurrentDirectoryA(n, b); });
}

TString TPathEnvironment::ModuleFileName() const {
  return AskPlatform([](char* b, DWORD n) { return GetModuleFileNameA(nullptr, b, n); });
}

TString TPathEnvironment::WindowsDirectory() const {
  return AskPlatform([](char* b, DWORD n) { return GetWindowsDirectoryA(b, n); });
}

TString TPathEnvironment::TempPath() const {
  return AskPlatform([](char* b, DWORD n) { return GetTempPathA(n, b); });
}

const TPathEnvironment& CurrentPathEnvironment() {
  // One host instance serves every thread; the class has no data of its own.
  static const TPathEnvironment host;
  return t_environment != nullptr ? *t_environment : host;
}

TScopedPathEnvironment::TScopedPathEnvironment(const TPathEnvironment& environment)
    : m_saved(t_environment) {
  t_environment = &environment;
}

TScopedPathEnvironment::~TScopedPathEnvironment() { t_environment = m_saved; }

const char16_t* PathSeparators() { return t_syntax == TPathSyntax::Windows ? u"\\/" : u"/"; }

bool IsPathSeparator(char16_t c) {
  return c == u'/' || (c == u'\\' && t_syntax == TPathSyntax::Windows);
}
