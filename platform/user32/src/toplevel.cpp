// SPDX-License-Identifier: MIT
// The top-level widget that presents a dialog, and the fixed size it keeps against window
// managers and compositors that maximise or fullscreen it all the same.
#include "internal.h"

#include <QCloseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QWindow>

namespace u32 {
namespace {

// Presents a dialog: Qt's paint and close requests become WM_PAINT and the close box's
// WM_SYSCOMMAND, which the program handles like any other message.
class TopLevelWidget : public QWidget {
 public:
  TopLevelWidget(HWND hwnd, QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), hwnd_(hwnd) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    Window* w = FindUnlocked(hwnd_);
    if (!w) return;
    QPainter painter(this);
    w->painter = &painter;
    Dispatch(hwnd_, WM_PAINT, 0, 0);
    if ((w = FindUnlocked(hwnd_))) w->painter = nullptr;
  }
  void closeEvent(QCloseEvent* e) override {
    // The window goes only when the program destroys it.
    e->ignore();
    if (FindUnlocked(hwnd_)) Dispatch(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  bool event(QEvent* e) override {
    // Qt drops the window's focus-cue mark when the window is first shown and activated;
    // the dialog manager's initial focus comes before that and must still show.
    if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate) {
      if (Window* w = FindUnlocked(hwnd_); w && w->focusCues) setAttribute(Qt::WA_KeyboardFocusChange);
    }
    if (e->type() == QEvent::Show) WatchStateRequests();
    return QWidget::event(e);
  }
  void changeEvent(QEvent* e) override {
    if (e->type() == QEvent::WindowStateChange) {
      if (Window* w = FindUnlocked(hwnd_)) {
        if (isMinimized())
          w->style |= WS_MINIMIZE;
        else
          w->style &= ~WS_MINIMIZE;
      }
      if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        RefuseLargerState();
      else
        RestoreSizeLimit();
    }
    QWidget::changeEvent(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) RestoreSizeLimit();
    QWidget::resizeEvent(e);
  }

 private:
  // A dialog of fixed size asks every window manager for no maximise, yet some still
  // maximise it, or make it fullscreen: Qt's own title bar on Wayland offers the button
  // whatever the window asks for. The dialog then goes back to its own size at once.
  bool Refuses() const {
    Window* w = FindUnlocked(hwnd_);
    return w && !(w->style & (WS_MAXIMIZEBOX | WS_THICKFRAME)) &&
           (keptSize_.isValid() || minimumSize() == maximumSize());
  }
  // A Wayland compositor that maximises a window requires its surface to be exactly the
  // size it configured, and ends the connection otherwise; Qt keeps a fixed-size window at
  // its size. So the limit comes off the moment a maximise is asked for, before the
  // compositor's answer arrives, and goes back once the window is normal again.
  void WatchStateRequests() {
    QWindow* handle = windowHandle();
    if (!handle || watched_ == handle) return;
    watched_ = handle;
    connect(handle, &QWindow::windowStateChanged, this, [this, handle] {
      if ((handle->windowStates() & Qt::WindowMaximized) && Refuses()) LiftSizeLimit();
    });
  }
  void LiftSizeLimit() {
    if (keptSize_.isValid()) return;
    keptSize_ = minimumSize();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // Only once the window is back at its own size: asking for it while the compositor still
  // holds the window maximised is the very mismatch it ends the connection for.
  void RestoreSizeLimit() {
    if (!keptSize_.isValid() || size() != keptSize_) return;
    setFixedSize(keptSize_);
    keptSize_ = {};
  }
  void RefuseLargerState() {
    if (!Refuses()) return;
    if (windowState() & Qt::WindowMaximized) LiftSizeLimit();
    // Not from inside the state change itself: the window system is still applying it.
    QTimer::singleShot(0, this, [this] {
      if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    });
  }

  HWND hwnd_;
  QSize keptSize_;  // the fixed size, while the limit is off
  QPointer<QWindow> watched_;
};

}  // namespace

QWidget* MakeTopLevelWidget(Window* w, QWidget* owner) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (w->style & WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (w->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (w->style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (w->style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  if (!(w->style & WS_CAPTION)) flags |= Qt::FramelessWindowHint;
  // Qt keeps an owned window off the taskbar; WS_EX_APPWINDOW asks for an entry of its own.
  if (w->exStyle & WS_EX_APPWINDOW) owner = nullptr;
  auto* widget = new TopLevelWidget(w->hwnd, owner, flags);
  widget->setAttribute(Qt::WA_DeleteOnClose, false);
  return widget;
}

bool IsTopLevelWidget(const QWidget* widget) { return dynamic_cast<const TopLevelWidget*>(widget) != nullptr; }

}  // namespace u32
