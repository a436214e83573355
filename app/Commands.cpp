/*
 * Holds the program's one static command table and hands it out as a span. Each row ties a command
 * ID to the member that carries it out, an optional update handler and an optional status-bar help
 * line. ID_VIEW_BACK and every ID_NAV_* row go to the frame's OnKeyCommand, which passes them on
 * to the view. ID_NEXT_PANE and ID_PREV_PANE share one pair of frame handlers. Several commands
 * share OnUpdatePictureMode, so they are enabled only while a picture is open.
 */
#include "app/Commands.h"

#include "app/MainFrm.h"
#include "app/PictavoApp.h"
#include "app/PictavoDoc.h"
#include "app/PictavoView.h"
#include "app/Resource.h"

namespace {

// Commands reach the view first, then the document, the frame and the application; where a
// row names an update handler, that handler alone decides the enabled (and checked) state.
const CCommandRow kCommands[] = {
    CommandRow<&CPictavoApp::OnAppAbout>(ID_APP_ABOUT, "Shows the program's version"),
    CommandRow<&CWinApp::OnFileNew>(ID_FILE_NEW),
    CommandRow<&CPictavoApp::OnFileOpen>(ID_FILE_OPEN, "Opens a picture"),
    CommandRow<&CWinApp::OnFilePrintSetup, &CPictavoView::OnUpdateAlways>(
        ID_FILE_PRINT_SETUP, "Changes the printer and printing options"),
    CommandRow<&CView::OnFilePrint, &CPictavoView::OnUpdatePictureMode>(
        ID_FILE_PRINT, "Prints the picture"),
    CommandRow<&CView::OnFilePrint>(ID_FILE_PRINT_DIRECT),
    CommandRow<&CView::OnFilePrintPreview, &CPictavoView::OnUpdatePictureMode>(
        ID_FILE_PRINT_PREVIEW, "Shows the picture as it will be printed"),
    CommandRow<&CDocument::OnFileSendMail, &CPictavoView::OnUpdatePictureMode>(
        ID_FILE_SEND_MAIL, "Sends the picture by mail"),
    CommandRow<&CPictavoDoc::OnFileProperties>(ID_FILE_PROPERTIES),
    CommandRow<&CPictavoView::OnZoomIn, &CPictavoView::OnUpdateZoomIn>(
        ID_ZOOM_IN, "Shows the picture twice as large"),
    CommandRow<&CPictavoView::OnZoomOut, &CPictavoView::OnUpdateZoomOut>(
        ID_ZOOM_OUT, "Shows the picture half as large"),
    CommandRow<&CPictavoView::OnPicturePrevious, &CPictavoView::OnUpdatePictureMode>(
        ID_PICTURE_PREVIOUS, "Shows the previous picture of the folder"),
    CommandRow<&CPictavoView::OnPictureNext, &CPictavoView::OnUpdatePictureMode>(
        ID_PICTURE_NEXT, "Shows the next picture of the folder"),
    CommandRow<&CPictavoView::OnSlideShow, &CPictavoView::OnUpdateSlideShow>(
        ID_SLIDE_SHOW, "Starts or stops the slide show"),
    CommandRow<&CMainFrame::OnKeyCommand, &CMainFrame::OnUpdateViewBack>(
        ID_VIEW_BACK, "Returns to the folder"),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_OPEN),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_PARENT),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_LEFT),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_RIGHT),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_UP),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_DOWN),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_HOME),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_END),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_PAGE_UP),
    CommandRow<&CMainFrame::OnKeyCommand>(ID_NAV_PAGE_DOWN),
    CommandRow<&CFrameWnd::OnNextPaneCmd, &CFrameWnd::OnUpdateNextPaneMenu>(ID_NEXT_PANE),
    CommandRow<&CFrameWnd::OnNextPaneCmd, &CFrameWnd::OnUpdateNextPaneMenu>(ID_PREV_PANE),
};

}  // namespace

// Returns a span over the static array, so it stays valid for the whole run; the application's
// constructor installs it with SetCommandTable.
std::span<const CCommandRow> PictavoCommands() {
  return kCommands;
}
