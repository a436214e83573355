// The Qt side of a CWnd: widget classes that pass their events on to the owning window.
// Only the framework's own sources include this header.
#pragma once

#include <QCloseEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QWidget>

#include "platform/framework/Wnd.h"

namespace afx_detail {

UINT MouseFlags(const QMouseEvent* event);

// What every bridge widget has, whatever its Qt base class.
class BridgeBase {
 public:
  explicit BridgeBase(CWnd* owner) : m_owner(owner) {}
  virtual ~BridgeBase() = default;
  CWnd* Owner() const { return m_owner; }
  void ForgetOwner() { m_owner = nullptr; }

 protected:
  CWnd* m_owner;
};

// Forwards the events every window shares. Base is QWidget or one of its subclasses.
template <class Base>
class BridgeWidget : public Base, public BridgeBase {
 public:
  template <class... Args>
  explicit BridgeWidget(CWnd* owner, Args&&... args)
      : Base(std::forward<Args>(args)...), BridgeBase(owner) {}

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (m_owner) {
      m_owner->DispatchTimer(event->timerId());
    }
  }
  void closeEvent(QCloseEvent* event) override {
    // The owner decides (and may destroy this widget), so it is asked from the event loop,
    // never from inside this widget's own handler.
    event->ignore();
    if (m_owner) {
      QPointer<QWidget> self(this);
      QMetaObject::invokeMethod(
          this,
          [self] {
            auto* bridge = dynamic_cast<BridgeBase*>(self.data());
            if (bridge && bridge->Owner()) {
              bridge->Owner()->OnClose();
            }
          },
          Qt::QueuedConnection);
    }
  }
};

}  // namespace afx_detail
