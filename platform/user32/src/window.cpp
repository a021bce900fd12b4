// SPDX-License-Identifier: MIT
// Window objects as the program sees them: their state and relations, text, class,
// visibility, destruction, and the call into a window's procedure.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace u32 {
namespace {

// Widgets of destroyed windows waiting for Qt's deferred delete; whatever is left of them
// when the application ends goes then.
std::vector<QPointer<QWidget>> g_doomed;

void DestroyTree(HWND hwnd) {
  Window* w = FindUnlocked(hwnd);
  if (!w || w->destroying) return;
  w->destroying = true;
  DropFocus(hwnd);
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

}  // namespace

LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = FindUnlocked(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(hwnd, msg, wp, lp);
}

void DestroyAllWindows() {
  for (HWND h : AllTopLevel()) DestroyTree(h);
  for (auto& p : std::exchange(g_doomed, {})) delete p.data();
}

}  // namespace u32

using namespace u32;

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
