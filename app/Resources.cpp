/*
 * Builds the program's resources as constant tables: strings, one accelerator table, one toolbar,
 * two icons and the About dialog, each keyed by an identifier from Resource.h. The toolbar and
 * icon pictures are not stored; the tables hold the drawing functions from ResourceArt instead.
 * kResources bundles the tables, and PictavoResources hands out that one set.
 */
#include "app/Resources.h"

#include "app/Resource.h"
#include "app/ResourceArt.h"

namespace {

const StringResource kStrings[] = {
    {AFX_IDS_APP_TITLE, "Pictavo"},
    {IDS_CANNOT_READ,
     "%s\nPictavo cannot read this file.\nThis is not a valid image file or its format is not "
     "supported."},
    {IDS_PICTURE_GONE, "%s was deleted or moved"},
};

const AccelEntry kMainAccelerators[] = {
    {FVIRTKEY | FNOINVERT, 'G', ID_ZOOM_IN},
    {FVIRTKEY | FNOINVERT, 'H', ID_ZOOM_OUT},
    {FVIRTKEY | FNOINVERT | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY | FNOINVERT | FCONTROL, 'P', ID_FILE_PRINT},
    {FVIRTKEY | FNOINVERT, VK_BACK, ID_NAV_PARENT},
    {FVIRTKEY | FNOINVERT, VK_DOWN, ID_NAV_DOWN},
    {FVIRTKEY | FNOINVERT, VK_END, ID_NAV_END},
    {FVIRTKEY | FNOINVERT, VK_ESCAPE, ID_VIEW_BACK},
    {FVIRTKEY | FNOINVERT, VK_F6, ID_NEXT_PANE},
    {FVIRTKEY | FNOINVERT | FSHIFT, VK_F6, ID_PREV_PANE},
    {FVIRTKEY | FNOINVERT, VK_HOME, ID_NAV_HOME},
    {FVIRTKEY | FNOINVERT, VK_LEFT, ID_NAV_LEFT},
    {FVIRTKEY | FNOINVERT, VK_NEXT, ID_NAV_PAGE_DOWN},
    {FVIRTKEY | FNOINVERT, VK_PRIOR, ID_NAV_PAGE_UP},
    {FVIRTKEY | FNOINVERT, VK_RETURN, ID_NAV_OPEN},
    {FVIRTKEY | FNOINVERT, VK_RIGHT, ID_NAV_RIGHT},
    {FVIRTKEY | FNOINVERT, VK_UP, ID_NAV_UP},
};
const AcceleratorResource kAccelerators[] = {{IDR_MAINFRAME, kMainAccelerators}};

// Separators take no image; the eleven commands take the strip's images in order, matching the
// order in which DrawStrip lays out its drawings.
const UINT kToolbarButtons[] = {
    ID_FILE_PRINT_SETUP, ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT, ID_SEPARATOR,
    ID_FILE_SEND_MAIL,   ID_SEPARATOR,          ID_ZOOM_IN,    ID_ZOOM_OUT,
    ID_SEPARATOR,        ID_PICTURE_PREVIOUS,   ID_PICTURE_NEXT, ID_VIEW_BACK,
    ID_SEPARATOR,        ID_SLIDE_SHOW,         ID_SEPARATOR,  ID_APP_ABOUT,
};
const ToolBarResource kToolBars[] = {
    {IDR_MAINFRAME, kToolbarImageWidth, kToolbarImageHeight, kToolbarButtons, &DrawToolbarStrip,
     &DrawToolbarStrip2x},
};

const IconResource kIcons[] = {
    {IDI_FOLDER, &DrawFolderIcon},
    {IDI_UP, &DrawUpIcon},
};

const DialogItem kAboutItems[] = {
    {"STATIC", "Pictavo (version 1.0)", -1, 40, 10, 119, 8, false},
    {"STATIC", "A browser for folders of pictures.", -1, 40, 25, 210, 8, false},
    {"STATIC", "Copyright (C) the Pictavo developers.", -1, 40, 35, 210, 8, false},
    {"BUTTON", "OK", IDOK, 105, 50, 50, 14, true},
};
const DialogResource kDialogs[] = {
    {IDD_ABOUTBOX, "Pictavo", "MS Sans Serif", 8, 260, 71, kAboutItems},
};

const CResourceSet kResources{kStrings, kAccelerators, kToolBars, kIcons, kDialogs};

}  // namespace

const CResourceSet& PictavoResources() {
  return kResources;
}
