// SPDX-License-Identifier: MIT
// Where a window is and how large: its client and window rectangles, moves and repaints.
#include "internal.h"

#include <algorithm>

namespace u32 {

// Changes only what GetClientRect reports; the widget keeps its real size. A null size drops the
// override.
void SetClientSizeOverride(HWND hwnd, const SIZE* size) {
  Window* w = Find(hwnd);
  if (!w) return;
  if (size)
    w->clientOverride = *size;
  else
    w->clientOverride.reset();
}

}  // namespace u32

using namespace u32;

BOOL GetClientRect(HWND hwnd, LPRECT rc) {
  Window* w = Find(hwnd);
  if (!w || !rc) return FALSE;
  *rc = RECT{0, 0, 0, 0};
  // The override is tested first, so it holds even while the window is minimised.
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
  // A child has no frame here, so its own area is mapped to the screen; a top-level window
  // includes its frame. The far edges are worked out from the width and height because RECT's are
  // exclusive, while QRect::right() is one less.
  QRect r = w->parent ? QRect(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size()) : w->widget->frameGeometry();
  *rc = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  Window* w = Find(hwnd);
  if (!w || !w->widget) return FALSE;
  width = std::max(width, 0);
  height = std::max(height, 0);
  // A fixed size has to be changed before the geometry is set, or Qt would hold the widget to the
  // old one.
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
  // repaint() paints at once, whereas the update() used by InvalidateRect only schedules painting.
  if (w->widget && w->widget->isVisible()) w->widget->repaint();
  return TRUE;
}
