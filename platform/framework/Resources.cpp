/*
 * Holds a pointer to one caller-owned CResourceSet and answers lookups by id with a linear search
 * of its tables. While no set is installed, every lookup fails. AfxLoadIconImage builds on the
 * icon lookup, fixing the image's size and pixel format.
 */
#include "platform/framework/Resources.h"

namespace {

const CResourceSet* g_resources = nullptr;

template <class T>
const T* FindById(std::span<const T> table, UINT id) {
  for (const T& item : table) {
    if (item.id == id) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

const CResourceSet* AfxSetResources(const CResourceSet* resources) {
  const CResourceSet* previous = g_resources;
  g_resources = resources;
  return previous;
}

const CResourceSet* AfxGetResources() {
  return g_resources;
}

bool AfxLoadString(UINT id, std::string& out) {
  if (!g_resources) {
    return false;
  }
  const StringResource* s = FindById(g_resources->strings, id);
  // An entry with null text counts as missing, and out is left untouched.
  if (!s || !s->text) {
    return false;
  }
  out = s->text;
  return true;
}

std::string AfxLoadString(UINT id) {
  std::string text;
  // The result is ignored, so a missing string yields an empty one.
  AfxLoadString(id, text);
  return text;
}

const AcceleratorResource* AfxFindAccelerators(UINT id) {
  return g_resources ? FindById(g_resources->accelerators, id) : nullptr;
}

const ToolBarResource* AfxFindToolBar(UINT id) {
  return g_resources ? FindById(g_resources->toolbars, id) : nullptr;
}

const IconResource* AfxFindIcon(UINT id) {
  return g_resources ? FindById(g_resources->icons, id) : nullptr;
}

const DialogResource* AfxFindDialog(UINT id) {
  return g_resources ? FindById(g_resources->dialogs, id) : nullptr;
}

QImage AfxLoadIconImage(UINT id, int edge) {
  const IconResource* icon = AfxFindIcon(id);
  if (!icon || !icon->draw || edge <= 0) {
    return QImage();
  }
  QImage image = icon->draw(edge);
  if (image.isNull()) {
    return image;
  }
  // A draw function that returns, say, 64x64 for edge 32 is scaled to 32x32, ignoring aspect
  // ratio.
  if (image.width() != edge || image.height() != edge) {
    image = image.scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  // Every non-null result is ARGB32 whatever format the draw function produced.
  return image.convertToFormat(QImage::Format_ARGB32);
}
