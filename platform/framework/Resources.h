// The application's resources: strings, accelerator tables, toolbars, icons and dialog
// templates, each found by its numeric id. The application hands the framework one set of
// tables at start-up; pictures (toolbar strips, icons) are produced by functions so that
// they can be drawn in code instead of shipped as files.
#pragma once

#include <span>
#include <string>

#include <QImage>

#include "platform/kernel/Types.h"

struct StringResource {
  UINT id;
  const char* text;
};

struct AccelEntry {
  BYTE fVirt;  // FVIRTKEY with FSHIFT, FCONTROL, FALT
  WORD key;    // virtual key
  UINT cmd;
};

struct AcceleratorResource {
  UINT id;
  std::span<const AccelEntry> entries;
};

struct ToolBarResource {
  UINT id;
  int imageWidth;
  int imageHeight;
  std::span<const UINT> buttons;  // ID_SEPARATOR for a gap; one image per other button
  QImage (*strip)();              // the images side by side, left to right
  // The same images drawn at twice the size, for screens of two pixels per unit or more
  // (so that they are not enlarged from the small ones); null when there are none.
  QImage (*strip2x)();
};

struct IconResource {
  UINT id;
  QImage (*draw)(int edge);  // the icon at edge x edge pixels, with transparency
};

struct DialogItem {
  const char* className;  // "STATIC" or "BUTTON"
  const char* text;
  int id;                 // -1 for a static text without id
  int x, y, cx, cy;       // dialog units
  bool defaultButton;
};

struct DialogResource {
  UINT id;
  const char* caption;
  const char* fontName;
  int pointSize;
  int cx, cy;  // dialog units
  std::span<const DialogItem> items;
};

struct CResourceSet {
  std::span<const StringResource> strings;
  std::span<const AcceleratorResource> accelerators;
  std::span<const ToolBarResource> toolbars;
  std::span<const IconResource> icons;
  std::span<const DialogResource> dialogs;
};

// The set the lookups below search; the caller keeps it alive. Returns the previous one.
const CResourceSet* AfxSetResources(const CResourceSet* resources);
const CResourceSet* AfxGetResources();

// The string with the id; false (and `out` left alone) when there is none.
bool AfxLoadString(UINT id, std::string& out);
// The string with the id, or the empty string.
std::string AfxLoadString(UINT id);
const AcceleratorResource* AfxFindAccelerators(UINT id);
const ToolBarResource* AfxFindToolBar(UINT id);
const IconResource* AfxFindIcon(UINT id);
const DialogResource* AfxFindDialog(UINT id);
// The icon drawn at edge x edge pixels (ARGB32); a null image when there is no such icon.
QImage AfxLoadIconImage(UINT id, int edge);
