// Commands: every object that can carry out a command is a CCmdTarget; what it carries out
// is written down once, in the application's command table, one row per command: the id, the
// handler and the class that owns it, the update handler that decides whether the command
// is enabled (and checked), and its one-line help for the status bar.
//
// A command travels along a route of at most four objects, in this order: the active view,
// its document, the frame, the application. The first object of the route that owns a row
// for the id carries the command out; the first that owns an update handler for it decides
// its state. A command with no update handler is enabled while some object of the route
// can carry it out. Toolbar buttons and accelerators ask the same question, so they never
// disagree.
#pragma once

#include <span>
#include <type_traits>

#include "platform/framework/Object.h"
#include "platform/kernel/Types.h"

class CCmdTarget : public CObject {
 public:
  // Shows the wait cursor until the matching EndWaitCursor; calls nest.
  void BeginWaitCursor();
  void EndWaitCursor();
};

// Which object of the route owns a handler. Each of the four framework base classes
// (CView, CDocument, CFrameWnd, CWinApp) names its place with kCommandOwner.
enum class CmdOwner : int { View = 0, Document = 1, Frame = 2, App = 3 };
constexpr int kCmdOwnerCount = 4;

// The state an update handler gives a command.
class CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_nID(id) {}
  virtual ~CCmdUI() = default;

  virtual void Enable(BOOL on = TRUE) {
    m_bEnabled = on != 0;
    m_bEnableChanged = true;
  }
  virtual void SetCheck(int check = 1) {
    m_nCheck = check;
    m_bCheckChanged = true;
  }

  UINT m_nID;
  bool m_bEnabled = true;
  int m_nCheck = 0;
  bool m_bEnableChanged = false;
  bool m_bCheckChanged = false;
};

// probeOnly: answer whether the target is of the handler's class without calling it.
using CmdHandlerFn = bool (*)(CCmdTarget* target, UINT id, bool probeOnly);
using CmdUpdateFn = bool (*)(CCmdTarget* target, CCmdUI* ui);

struct CCommandRow {
  UINT id;
  CmdOwner owner;  // of the handler
  CmdHandlerFn handler;  // null: nothing carries the command out
  CmdOwner updateOwner;
  CmdUpdateFn update;  // null: enabled while a handler is reachable
  const char* help;  // shown in the status bar while the pointer is over the command's button
};

struct CommandState {
  bool enabled = false;
  bool checked = false;
};

// The objects a command visits. Missing objects are null.
struct CCommandRoute {
  CCmdTarget* targets[kCmdOwnerCount] = {};

  CCommandRoute& Set(CmdOwner owner, CCmdTarget* target) {
    targets[static_cast<int>(owner)] = target;
    return *this;
  }
  // Carries the command out; false when no object of the route handles it.
  bool Execute(std::span<const CCommandRow> table, UINT id) const;
  // Runs the update handler (or the default rule) and reports the state.
  CommandState Query(std::span<const CCommandRow> table, UINT id) const;
  bool HasHandler(std::span<const CCommandRow> table, UINT id) const;
};

// The table's help text for a command; null when the table has no row or no help for it.
const char* FindCommandHelp(std::span<const CCommandRow> table, UINT id);

namespace afx_detail {

template <class F>
struct MemberFnTraits;
template <class C, class R, class... A>
struct MemberFnTraits<R (C::*)(A...)> {
  using Class = C;
};

template <auto Fn>
bool InvokeCommand(CCmdTarget* target, UINT id, bool probeOnly) {
  using C = typename MemberFnTraits<decltype(Fn)>::Class;
  C* object = dynamic_cast<C*>(target);
  if (!object) {
    return false;
  }
  if (!probeOnly) {
    if constexpr (std::is_invocable_v<decltype(Fn), C*, UINT>) {
      (object->*Fn)(id);
    } else {
      (object->*Fn)();
    }
  }
  return true;
}

template <auto Fn>
bool InvokeUpdate(CCmdTarget* target, CCmdUI* ui) {
  using C = typename MemberFnTraits<decltype(Fn)>::Class;
  C* object = dynamic_cast<C*>(target);
  if (!object) {
    return false;
  }
  (object->*Fn)(ui);
  return true;
}

template <auto Fn>
constexpr CmdOwner OwnerOf() {
  if constexpr (std::is_null_pointer_v<decltype(Fn)>) {
    return CmdOwner::App;
  } else {
    return MemberFnTraits<decltype(Fn)>::Class::kCommandOwner;
  }
}

}  // namespace afx_detail

// One row of a command table:
//   CommandRow<&CMyView::OnZoomIn, &CMyView::OnUpdateZoomIn>(ID_ZOOM_IN, "Zoom in")
// Handler: void f() or void f(UINT id); update handler: void f(CCmdUI*). Either may be
// nullptr.
template <auto Handler, auto Update = nullptr>
constexpr CCommandRow CommandRow(UINT id, const char* help = nullptr) {
  CCommandRow row{id, afx_detail::OwnerOf<Handler>(), nullptr, afx_detail::OwnerOf<Update>(),
                  nullptr, help};
  if constexpr (!std::is_null_pointer_v<decltype(Handler)>) {
    row.handler = &afx_detail::InvokeCommand<Handler>;
  }
  if constexpr (!std::is_null_pointer_v<decltype(Update)>) {
    row.update = &afx_detail::InvokeUpdate<Update>;
  }
  return row;
}
