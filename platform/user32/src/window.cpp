// SPDX-License-Identifier: MIT
// Window objects as the program sees them: long values, text, geometry, visibility,
// focus, destruction and the default window procedure.
#include "internal.h"

#include <u32/layer.h>

#include <QCloseEvent>
#include <QResizeEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <cstring>

#include <unistd.h>

namespace u32 {
namespace {

HWND g_focus = nullptr;
// Widgets of destroyed windows waiting for Qt's deferred delete; whatever is left of them
// when the application ends goes then.
std::vector<QPointer<QWidget>> g_doomed;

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

void DestroyTree(HWND hwnd) {
  Window* w = FindUnlocked(hwnd);
  if (!w || w->destroying) return;
  w->destroying = true;
  if (g_focus == hwnd) g_focus = nullptr;
  Dispatch(hwnd, WM_DESTROY, 0, 0);
  if ((w = FindUnlocked(hwnd))) {
    for (HWND c : std::vector<HWND>(w->children)) DestroyTree(c);
  }
  Dispatch(hwnd, WM_NCDESTROY, 0, 0);
  w = FindUnlocked(hwnd);
  if (!w) return;
  QPointer<QWidget> widget = w->widget;
  Window* parent = w->parent ? FindUnlocked(w->parent) : nullptr;
  if (w->dialog) {
    NoteDialogDestroyed(w);
    ReleaseFont(w->dialog->font);
  }
  SetWidget(w, nullptr);
  FreeWindow(w);
  // A child of a window that goes too leaves with its parent's widget.
  if (widget && !(parent && parent->destroying)) {
    widget->hide();
    // The destroy may come from inside one of this window's own Qt event handlers.
    widget->deleteLater();
    std::erase_if(g_doomed, [](const QPointer<QWidget>& p) { return p.isNull(); });
    g_doomed.emplace_back(widget);
  }
}

LRESULT SetIcon(Window* w, WPARAM which, HICON icon) {
  HICON& slot = which == ICON_BIG ? w->iconBig : w->iconSmall;
  HICON old = slot;
  slot = icon;
  ApplyWindowIcon(w);
  return reinterpret_cast<LRESULT>(old);
}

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

void NoteFocus(QWidget* now) {
  for (QWidget* p = now; p; p = p->parentWidget()) {
    if (Window* w = FindByWidget(p)) {
      g_focus = w->hwnd;
      return;
    }
  }
}

LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = FindUnlocked(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wp, lp);
}

}  // namespace u32

using namespace u32;

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT:
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      SetWidgetText(w);
      return TRUE;
    case WM_GETTEXT: {
      if (wp == 0 || !lp) return 0;
      size_t n = std::min<size_t>(w->text.size(), wp - 1);
      std::memcpy(reinterpret_cast<char*>(lp), w->text.data(), n);
      reinterpret_cast<char*>(lp)[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      switch (wp & 0xFFF0) {
        case SC_CLOSE:
          SendMessageA(hwnd, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          return 0;
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND:
      // Qt fills the background itself.
      return TRUE;
    case WM_SETICON:
      if (wp != ICON_BIG && wp != ICON_SMALL) return 0;
      return SetIcon(w, wp, reinterpret_cast<HICON>(lp));
    case WM_GETICON:
      // ICON_SMALL2 asks for the small icon or, failing that, the big one.
      if (wp == ICON_BIG) return reinterpret_cast<LRESULT>(w->iconBig);
      if (wp == ICON_SMALL) return reinterpret_cast<LRESULT>(w->iconSmall);
      if (wp == ICON_SMALL2) return reinterpret_cast<LRESULT>(w->iconSmall ? w->iconSmall : w->iconBig);
      return 0;
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wp);
      if (w->widget) {
        if (const QFont* f = FontOf(w->font)) w->widget->setFont(*f);
      }
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
  }
  return 0;
}

LRESULT CallWindowProcA(WNDPROC prev, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!prev) return 0;
  return prev(hwnd, msg, wp, lp);
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  if (w->dialog && index >= 0) {
    switch (index) {
      case DWLP_MSGRESULT: return w->dialog->msgResult;
      case DWLP_DLGPROC: return reinterpret_cast<LONG_PTR>(w->dialog->dlgProc);
      case DWLP_USER: return w->dialog->user;
    }
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  if (w->dialog && index >= 0) {
    switch (index) {
      case DWLP_MSGRESULT: old = w->dialog->msgResult; w->dialog->msgResult = value; return old;
      case DWLP_DLGPROC:
        old = reinterpret_cast<LONG_PTR>(w->dialog->dlgProc);
        w->dialog->dlgProc = reinterpret_cast<DLGPROC>(value);
        return old;
      case DWLP_USER: old = w->dialog->user; w->dialog->user = value; return old;
    }
  }
  switch (index) {
    case GWLP_WNDPROC:
      // Subclassing: the caller keeps the old procedure and chains to it with
      // CallWindowProcA.
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      SetId(w, static_cast<int>(value));
      return old;
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

BOOL IsWindow(HWND hwnd) { return hwnd && Exists(hwnd) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) { return Visible(hwnd) ? TRUE : FALSE; }

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  if (w->widget) w->widget->setEnabled(enable != FALSE);
  return wasDisabled;
}

BOOL IsIconic(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || w->parent || !w->widget) return FALSE;
  return w->widget->isMinimized() ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  Window* w = Find(hwnd);
  if (!w || !w->widget) return FALSE;
  QWidget* q = w->widget;
  BOOL wasVisible = q->isVisible() || (w->parent && !q->isHidden()) ? TRUE : FALSE;
  switch (cmd) {
    case SW_HIDE:
      q->hide();
      w->style &= ~WS_VISIBLE;
      return wasVisible;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
      if (w->parent) break;
      q->showMinimized();
      w->style |= WS_VISIBLE | WS_MINIMIZE;
      return wasVisible;
    case SW_SHOWMAXIMIZED:
      if (w->parent) break;
      q->showMaximized();
      w->style |= WS_VISIBLE;
      return wasVisible;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      if (!w->parent) {
        q->showNormal();
        w->style &= ~WS_MINIMIZE;
        w->style |= WS_VISIBLE;
        return wasVisible;
      }
      break;
  }
  q->show();
  w->style |= WS_VISIBLE;
  return wasVisible;
}

BOOL DestroyWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  DestroyTree(hwnd);
  return TRUE;
}

HWND GetParent(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? (w->parent ? w->parent : w->owner) : nullptr;
}

HWND GetWindow(HWND hwnd, UINT rel) {
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  if (rel == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (rel == GW_OWNER) return w->owner;
  Window* p = w->parent ? FindUnlocked(w->parent) : nullptr;
  if (!p) return nullptr;
  auto& sib = p->children;
  auto it = std::find(sib.begin(), sib.end(), hwnd);
  switch (rel) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    case GW_HWNDNEXT: return it + 1 < sib.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it != sib.begin() ? *(it - 1) : nullptr;
  }
  return nullptr;
}

HWND GetFocus() {
  if (!IsWindowThread()) return nullptr;
  if (g_focus && !FindUnlocked(g_focus)) g_focus = nullptr;
  return g_focus;
}

HWND SetFocus(HWND hwnd) { return MoveFocus(hwnd, Qt::OtherFocusReason); }

namespace u32 {

HWND MoveFocus(HWND hwnd, Qt::FocusReason reason) {
  HWND old = GetFocus();
  if (!hwnd) {
    if (Window* ow = old ? FindUnlocked(old) : nullptr; ow && ow->widget) ow->widget->clearFocus();
    g_focus = nullptr;
    return old;
  }
  Window* w = Find(hwnd);
  if (!w) return nullptr;
  if (old == hwnd) return old;
  g_focus = hwnd;
  if (w->widget) {
    if (w->widget->focusPolicy() == Qt::NoFocus) w->widget->setFocusPolicy(Qt::ClickFocus);
    // Once the keyboard has moved the focus, the window shows where it is, as a Windows
    // dialog shows its focus rectangle from then on. The style draws the frame only for a
    // window marked so; Qt marks it only when it walks the focus chain itself, and the
    // dialog manager walks it instead.
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
      if (Window* top = FindByWidget(w->widget->window())) top->focusCues = true;
      w->widget->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    }
    w->widget->setFocus(reason);
  }
  if (old) Dispatch(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (FindUnlocked(hwnd)) Dispatch(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

}  // namespace u32

using namespace u32;

HWND GetActiveWindow() {
  if (!IsWindowThread()) return nullptr;
  HWND f = GetFocus();
  while (f) {
    Window* w = FindUnlocked(f);
    if (!w || !w->parent) return f;
    f = w->parent;
  }
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  if (processId) *processId = static_cast<DWORD>(getpid());
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Every window lives on the window thread.
  return WindowThreadId();
}

int GetWindowTextA(HWND hwnd, LPSTR buf, int max) {
  if (!buf || max <= 0) return 0;
  buf[0] = '\0';
  return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthA(HWND hwnd) { return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetClassNameA(HWND hwnd, LPSTR buf, int max) {
  Window* w = Find(hwnd);
  if (!w || !buf || max <= 0) return 0;
  const char* name = w->kind == Kind::Button ? "Button" : w->kind == Kind::ListBox ? "ListBox" : "#32770";
  int n = std::min<int>(static_cast<int>(std::strlen(name)), max - 1);
  std::memcpy(buf, name, n);
  buf[n] = '\0';
  return n;
}

BOOL GetClientRect(HWND hwnd, LPRECT rc) {
  Window* w = Find(hwnd);
  if (!w || !rc) return FALSE;
  *rc = RECT{0, 0, 0, 0};
  if (w->clientOverride) {
    rc->right = w->clientOverride->cx;
    rc->bottom = w->clientOverride->cy;
  } else if (w->widget && !(w->parent == nullptr && w->widget->isMinimized())) {
    // A minimised window has no client area, as on Windows.
    rc->right = w->widget->width();
    rc->bottom = w->widget->height();
  }
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rc) {
  Window* w = Find(hwnd);
  if (!w || !rc || !w->widget) return FALSE;
  QRect r = w->parent ? QRect(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size()) : w->widget->frameGeometry();
  *rc = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  Window* w = Find(hwnd);
  if (!w || !w->widget) return FALSE;
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!w->parent && !(w->style & WS_THICKFRAME)) w->widget->setFixedSize(width, height);
  w->widget->setGeometry(x, y, width, height);
  if (repaint) w->widget->update();
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (w->widget) {
    if (rc)
      w->widget->update(QRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top));
    else
      w->widget->update();
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  if (w->widget && w->widget->isVisible()) w->widget->repaint();
  return TRUE;
}

namespace u32 {

void SetClientSizeOverride(HWND hwnd, const SIZE* size) {
  Window* w = Find(hwnd);
  if (!w) return;
  if (size)
    w->clientOverride = *size;
  else
    w->clientOverride.reset();
}

void DestroyAllWindows() {
  for (HWND h : AllTopLevel()) DestroyTree(h);
  for (auto& p : std::exchange(g_doomed, {})) delete p.data();
}

}  // namespace u32
