// The wait cursor, shown over the whole application while something slow runs on the
// user-interface thread. Calls nest; the normal cursor returns with the last End.
#pragma once

void AfxBeginWaitCursor();
void AfxEndWaitCursor();
// Depth of the nested Begin calls (0: the normal cursor).
int AfxWaitCursorDepth();

class CWaitCursor {
 public:
  CWaitCursor() { AfxBeginWaitCursor(); }
  ~CWaitCursor() { AfxEndWaitCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore() {
    AfxEndWaitCursor();
    AfxBeginWaitCursor();
  }
};
