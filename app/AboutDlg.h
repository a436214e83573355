// The About dialog, built from dialog template 100.
#pragma once

#include "platform/framework/Dialogs.h"

class CAboutDlg : public CDialog {
 public:
  enum { IDD = 100 };
  CAboutDlg();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};
