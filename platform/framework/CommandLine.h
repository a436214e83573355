// The standard command line: one file name and the shell command it asks for.
//
// Flags begin with '-' (a leading '/' starts an absolute path on this system). The
// recognised flags are -p (print the file), -pt PRINTER DRIVER PORT (print it there),
// -dde, -Embedding, -Automation, -Unregister / -Unregserver and -nologo; others are ignored.
// The first argument that is not a flag is the file name.
#pragma once

#include <string>

#include "platform/kernel/Types.h"

class CCommandLineInfo {
 public:
  enum { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister,
         FileNothing = -1 } m_nShellCommand = FileNew;

  CCommandLineInfo() = default;
  virtual ~CCommandLineInfo() = default;

  // One argument, with its flag marker already removed when bFlag is set.
  virtual void ParseParam(const char* param, BOOL bFlag, BOOL bLast);

  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  std::string m_strFileName;
  std::string m_strPrinterName;
  std::string m_strDriverName;
  std::string m_strPortName;

 private:
  void ParseFlag(const std::string& flag);
  void ParseNotFlag(const char* param);
  int m_printToField = 0;  // after -pt: which of printer, driver, port comes next
};
