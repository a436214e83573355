/*
 * Counts nested wait-cursor requests and pushes or pops the application's override cursor with
 * each one.
 */
#include "platform/framework/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace {
int g_depth = 0;
}

void AfxBeginWaitCursor() {
  ++g_depth;
  if (qGuiApp) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

void AfxEndWaitCursor() {
  // An unmatched End is ignored, so the depth never goes negative.
  if (g_depth == 0) {
    return;
  }
  --g_depth;
  if (qGuiApp) {
    QGuiApplication::restoreOverrideCursor();
  }
}

int AfxWaitCursorDepth() {
  return g_depth;
}
