// SPDX-License-Identifier: MIT
// The focus window: where the keyboard's input goes, kept in step with Qt's focus.
#include "internal.h"

namespace u32 {
namespace {

HWND g_focus = nullptr;

}  // namespace

void NoteFocus(QWidget* now) {
  for (QWidget* p = now; p; p = p->parentWidget()) {
    if (Window* w = FindByWidget(p)) {
      g_focus = w->hwnd;
      return;
    }
  }
}

void DropFocus(HWND hwnd) {
  if (g_focus == hwnd) g_focus = nullptr;
}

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

HWND GetFocus() {
  if (!IsWindowThread()) return nullptr;
  if (g_focus && !FindUnlocked(g_focus)) g_focus = nullptr;
  return g_focus;
}

HWND SetFocus(HWND hwnd) { return MoveFocus(hwnd, Qt::OtherFocusReason); }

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
