// SPDX-License-Identifier: MIT
// Painting: BeginPaint/EndPaint device contexts over the widget's QPainter (or over an image
// when WM_PAINT comes outside a Qt paint event), and DrawIcon.
#include "icon.h"
#include "internal.h"

#include <u32/layer.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace u32 {
namespace {

struct DeviceContext {
  HWND hwnd = nullptr;
  QPainter* painter = nullptr;
  std::unique_ptr<QImage> image;  // when painting happens outside a Qt paint event
  std::unique_ptr<QPainter> own;
};

std::unordered_map<uintptr_t, std::unique_ptr<DeviceContext>>& contexts() {
  static std::unordered_map<uintptr_t, std::unique_ptr<DeviceContext>> c;
  return c;
}
uintptr_t g_nextDc = 0x40010;
DrawIconObserver g_drawObserver;

DeviceContext* Context(HDC h) {
  auto it = contexts().find(reinterpret_cast<uintptr_t>(h));
  return it == contexts().end() ? nullptr : it->second.get();
}

}  // namespace

void SetDrawIconObserver(DrawIconObserver observer) { g_drawObserver = std::move(observer); }

}  // namespace u32

using namespace u32;

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  Window* w = Find(hwnd);
  if (!w || !ps) return nullptr;
  auto dc = std::make_unique<DeviceContext>();
  dc->hwnd = hwnd;
  RECT client;
  GetClientRect(hwnd, &client);
  if (w->painter) {
    dc->painter = w->painter;
  } else {
    // WM_PAINT sent outside a Qt paint event paints into an image of the client area.
    dc->image = std::make_unique<QImage>(std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1),
                                         QImage::Format_ARGB32_Premultiplied);
    dc->image->fill(Qt::transparent);
    dc->own = std::make_unique<QPainter>(dc->image.get());
    dc->painter = dc->own.get();
  }
  uintptr_t h = g_nextDc;
  g_nextDc += 4;
  contexts().emplace(h, std::move(dc));
  std::memset(ps, 0, sizeof *ps);
  ps->hdc = reinterpret_cast<HDC>(h);
  ps->rcPaint = client;
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  auto it = contexts().find(reinterpret_cast<uintptr_t>(ps->hdc));
  if (it == contexts().end() || it->second->hwnd != hwnd) return FALSE;
  contexts().erase(it);
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  DeviceContext* dc = IsWindowThread() ? Context(hdc) : nullptr;
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::vector<QImage> images = ImagesOf(icon);
  if (images.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
  dc->painter->drawImage(QRect(x, y, cx, cy), Best(images, cx, cy));
  if (g_drawObserver) g_drawObserver(IconDraw{dc->hwnd, icon, x, y, cx, cy});
  return TRUE;
}
