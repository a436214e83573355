// The application-wide pointers: the start folder and the registry mapping (owned by the
// application object for the whole run), and the frame and view (set by their constructors,
// cleared by their destructors).
#pragma once

class TPath;
class TMappedFile;
class CMainFrame;
class CPictavoView;

extern TPath* g_pStartFolder;
extern TMappedFile* g_pThumbnailRegistry;
extern CMainFrame* g_pMainFrame;
extern CPictavoView* g_pView;
