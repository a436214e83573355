// Identifiers of the program's resources and of its own commands.
#pragma once

#include "platform/framework/Constants.h"

// Accelerator table, toolbar and its image strip.
constexpr UINT IDR_MAINFRAME = 128;
// The About dialog.
constexpr UINT IDD_ABOUTBOX = 100;
// Icons drawn in the grid for folders and for the parent entry.
constexpr UINT IDI_FOLDER = 2;
constexpr UINT IDI_UP = 3;
// "%s\nPictavo cannot read this file...": shown when a picture cannot be read.
constexpr UINT IDS_CANNOT_READ = 140;
// "%s was deleted or moved": the status bar's note when the picture shown goes away.
constexpr UINT IDS_PICTURE_GONE = 141;

// The program's own commands.
constexpr UINT ID_FILE_PROPERTIES = 32774;
constexpr UINT ID_VIEW_BACK = 32776;
constexpr UINT ID_NAV_LEFT = 32777;
constexpr UINT ID_NAV_RIGHT = 32778;
constexpr UINT ID_NAV_UP = 32779;
constexpr UINT ID_NAV_DOWN = 32780;
constexpr UINT ID_NAV_OPEN = 32781;
constexpr UINT ID_NAV_PARENT = 32782;
constexpr UINT ID_NAV_END = 32783;
constexpr UINT ID_NAV_HOME = 32784;
constexpr UINT ID_NAV_PAGE_DOWN = 32785;
constexpr UINT ID_NAV_PAGE_UP = 32786;
constexpr UINT ID_ZOOM_IN = 32790;
constexpr UINT ID_ZOOM_OUT = 32791;
constexpr UINT ID_PICTURE_PREVIOUS = 32792;
constexpr UINT ID_PICTURE_NEXT = 32793;
constexpr UINT ID_SLIDE_SHOW = 32794;

// The view's slide-show timer.
constexpr UINT_PTR kSlideShowTimerId = 1;
constexpr UINT kSlideShowPeriodMs = 4000;
