/*
 * Walks a command table along the route's targets in owner order: view, document, frame, then
 * application. Execute runs the first handler whose row owner matches the target's place and whose
 * class check accepts the target. HasHandler makes the same search but only probes the handlers.
 * Query lets the first matching update handler set the state, then applies the HasHandler rule
 * when that handler left enabling alone. The wait-cursor methods forward to the global pair.
 */
#include "platform/framework/CmdTarget.h"

#include "platform/framework/WaitCursor.h"

void CCmdTarget::BeginWaitCursor() {
  AfxBeginWaitCursor();
}

void CCmdTarget::EndWaitCursor() {
  AfxEndWaitCursor();
}

bool CCommandRoute::Execute(std::span<const CCommandRow> table, UINT id) const {
  for (int place = 0; place < kCmdOwnerCount; ++place) {
    CCmdTarget* target = targets[place];
    if (!target) {
      continue;
    }
    for (const CCommandRow& row : table) {
      // A handler returns false when the target is not of its class, so the search moves on to
      // later rows and places.
      if (row.id == id && row.handler && static_cast<int>(row.owner) == place &&
          row.handler(target, id, false)) {
        return true;
      }
    }
  }
  return false;
}

bool CCommandRoute::HasHandler(std::span<const CCommandRow> table, UINT id) const {
  for (int place = 0; place < kCmdOwnerCount; ++place) {
    CCmdTarget* target = targets[place];
    if (!target) {
      continue;
    }
    for (const CCommandRow& row : table) {
      if (row.id == id && row.handler && static_cast<int>(row.owner) == place &&
          row.handler(target, id, true)) {
        return true;
      }
    }
  }
  return false;
}

CommandState CCommandRoute::Query(std::span<const CCommandRow> table, UINT id) const {
  CCmdUI ui(id);
  bool updated = false;
  // The search stops at the first update handler that accepts its target, so a later object of the
  // route never overrides it.
  for (int place = 0; place < kCmdOwnerCount && !updated; ++place) {
    CCmdTarget* target = targets[place];
    if (!target) {
      continue;
    }
    for (const CCommandRow& row : table) {
      if (row.id == id && row.update && static_cast<int>(row.updateOwner) == place &&
          row.update(target, &ui)) {
        updated = true;
        break;
      }
    }
  }
  // An update handler that leaves the enabled state alone defers to the default rule.
  if (!ui.m_bEnableChanged) {
    ui.m_bEnabled = HasHandler(table, id);
  }
  // Any nonzero check value counts as checked, e.g. 2 as well as 1.
  return CommandState{ui.m_bEnabled, ui.m_nCheck != 0};
}

const char* FindCommandHelp(std::span<const CCommandRow> table, UINT id) {
  for (const CCommandRow& row : table) {
    if (row.id == id && row.help) {
      return row.help;
    }
  }
  return nullptr;
}
