// SPDX-License-Identifier: MIT
// The values a window keeps under an index: GetWindowLongPtr and SetWindowLongPtr, with the
// dialog's extra values.
#include "internal.h"

using namespace u32;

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
