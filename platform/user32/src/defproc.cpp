// SPDX-License-Identifier: MIT
// The default window procedure, and the call that chains a subclass to the procedure it
// replaced.
#include "internal.h"

#include <algorithm>
#include <cstring>

using namespace u32;

namespace {

// The slot is a reference into the window record, so the old handle must be read before it is
// overwritten. That old handle is the result, null if no icon was set, and passing a null icon
// empties the slot.
LRESULT SetIcon(Window* w, WPARAM which, HICON icon) {
  HICON& slot = which == ICON_BIG ? w->iconBig : w->iconSmall;
  HICON old = slot;
  slot = icon;
  ApplyWindowIcon(w);
  return reinterpret_cast<LRESULT>(old);
}

}  // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT:
      // A null pointer clears the text. SetWidgetText is handed only the record, so the new text
      // has to be stored first.
      w->text = lp ? reinterpret_cast<const char*>(lp) : "";
      SetWidgetText(w);
      return TRUE;
    case WM_GETTEXT: {
      // A zero size must leave here, since wp - 1 below would wrap round to a huge count.
      if (wp == 0 || !lp) return 0;
      // The size counts the terminator. With the text "Hello" and wp = 4, n is min(5, 3) = 3, so
      // the buffer gets "Hel" and a null, and 3 is returned.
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
      // The low four bits of a system command are reserved for the system, so they are masked off
      // before comparing.
      switch (wp & 0xFFF0) {
        case SC_CLOSE:
          // Sent as a message rather than destroying the window here, so that the window's own
          // procedure can refuse or ask first.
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
      // The handle is kept even when there is no widget or FontOf finds no font for it, so
      // WM_GETFONT still reports what was set.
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
