// SPDX-License-Identifier: MIT
// Qt's key presses handed to the dialog manager before the widget sees them.
#include "internal.h"

#include <QKeyEvent>

namespace u32 {
namespace {

UINT VirtualKey(int key) {
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
  }
  return 0;
}

// The nearest dialog at or above the window a widget presents.
HWND DialogOf(QObject* obj) {
  auto* widget = qobject_cast<QWidget*>(obj);
  for (; widget; widget = widget->parentWidget()) {
    if (Window* w = FindByWidget(widget)) {
      while (w && !w->dialog) w = w->parent ? FindUnlocked(w->parent) : nullptr;
      return w ? w->hwnd : nullptr;
    }
  }
  return nullptr;
}

// Key presses reach the dialog manager before the widget sees them, as IsDialogMessage in
// a Windows dialog's message loop sees them before the control does.
class KeyFilter : public QObject {
 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    // Only widgets get keys; other objects' events may come from other threads.
    if (!obj->isWidgetType()) return false;
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    UINT vk = VirtualKey(key->key());
    if (!vk) return false;
    HWND dlg = DialogOf(obj);
    if (!dlg) return false;
    if (e->type() == QEvent::ShortcutOverride) {
      // Keep these keys away from Qt's shortcuts; the key press follows.
      e->accept();
      return true;
    }
    NoteShift((key->modifiers() & Qt::ShiftModifier) || key->key() == Qt::Key_Backtab);
    MSG msg{};
    msg.hwnd = GetFocus();
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    bool handled = IsDialogMessageA(dlg, &msg) != FALSE;
    NoteShift(false);
    return handled;
  }
};

}  // namespace

QObject* NewKeyFilter() { return new KeyFilter; }

}  // namespace u32
