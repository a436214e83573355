// The application object: start-up on the folder named on the command line, the thumbnail
// registry probe, and the document template that ties document, frame and view together.
#pragma once

#include <memory>

#include "app/StallMeter.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/WinApp.h"

// The per-user setting that turns the shared thumbnail cache off (0) or on (1, the default).
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kSharedThumbnailsEntry = "SharedThumbnails";

class CPictavoApp : public CWinApp {
 public:
  CPictavoApp();
  ~CPictavoApp() override;

  BOOL InitInstance() override;
  BOOL OnIdle(LONG count) override;
  int ExitInstance() override;

  void OnAppAbout();
  // The open dialog starts in the folder the grid shows, pictures offered first.
  void OnFileOpen();

 private:
  // Only while PICTAVO_DEBUG asks for it.
  std::unique_ptr<CStallMeter> m_pStallMeter;
};

// Every file is offered to the one document; the file already shown is not read again.
class CPictavoDocTemplate : public CSingleDocTemplate {
 public:
  using CSingleDocTemplate::CSingleDocTemplate;
  Confidence MatchDocType(const char* pathName, CDocument*& match) override;
};
