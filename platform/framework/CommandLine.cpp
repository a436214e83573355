/*
 * Sorts each argument into a flag or a plain argument. Flags set the shell command and the splash,
 * embedding and automation switches. Plain arguments fill the file name and, after -pt, the
 * printer, driver and port in turn, using m_printToField as the cursor. Matching is
 * case-insensitive.
 */
#include "platform/framework/CommandLine.h"

#include <strings.h>

namespace {
bool SameFlag(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}
}  // namespace

void CCommandLineInfo::ParseParam(const char* param, BOOL bFlag, BOOL /*bLast*/) {
  if (!param) {
    return;
  }
  if (bFlag) {
    ParseFlag(param);
  } else {
    ParseNotFlag(param);
  }
}

void CCommandLineInfo::ParseFlag(const std::string& flag) {
  // Every flag, even an unrecognised one, cancels a pending -pt list.
  m_printToField = 0;
  if (SameFlag(flag, "p")) {
    m_nShellCommand = FilePrint;
  } else if (SameFlag(flag, "pt")) {
    m_nShellCommand = FilePrintTo;
    m_printToField = 1;
  } else if (SameFlag(flag, "dde")) {
    m_nShellCommand = FileDDE;
  } else if (SameFlag(flag, "Embedding")) {
    m_bRunEmbedded = TRUE;
    m_bShowSplash = FALSE;
  } else if (SameFlag(flag, "Automation")) {
    m_bRunAutomated = TRUE;
    m_bShowSplash = FALSE;
  } else if (SameFlag(flag, "Unregister") || SameFlag(flag, "Unregserver")) {
    m_nShellCommand = AppUnregister;
  } else if (SameFlag(flag, "nologo")) {
    m_bShowSplash = FALSE;
  }
}

void CCommandLineInfo::ParseNotFlag(const char* param) {
  // -pt takes the file name first, then printer, driver and port.
  if (m_nShellCommand == FilePrintTo && !m_strFileName.empty() && m_printToField != 0) {
    switch (m_printToField) {
      case 1:
        m_strPrinterName = param;
        break;
      case 2:
        m_strDriverName = param;
        break;
      case 3:
        m_strPortName = param;
        break;
    }
    // After the port the cursor returns to 0, so later plain arguments are ignored, since the file
    // name is already set.
    m_printToField = m_printToField < 3 ? m_printToField + 1 : 0;
    return;
  }
  if (m_strFileName.empty()) {
    m_strFileName = param;
    // Only FileNew turns into FileOpen, so "-p name" keeps FilePrint.
    if (m_nShellCommand == FileNew) {
      m_nShellCommand = FileOpen;
    }
  }
}
