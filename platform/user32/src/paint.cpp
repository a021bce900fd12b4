// SPDX-License-Identifier: MIT
// Painting: BeginPaint/EndPaint device contexts over the widget's QPainter (or over an image
// when WM_PAINT comes outside a Qt paint event), DrawIcon, and the fonts painting uses.
#include "icon.h"
#include "internal.h"

#include <u32/layer.h>

#include <QFontMetrics>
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

// --- fonts: an HFONT is a QFont the layer owns ------------------------------------------

std::unordered_map<uintptr_t, QFont>& fonts() {
  static std::unordered_map<uintptr_t, QFont> f;
  return f;
}
uintptr_t g_nextFont = 0x20010;

}  // namespace

HFONT RegisterFont(const QFont& font) {
  uintptr_t h = g_nextFont;
  g_nextFont += 4;
  fonts().emplace(h, font);
  return reinterpret_cast<HFONT>(h);
}

// The classic Windows dialog faces are not on Linux. DejaVu Sans (always installed) at the
// template's point size, taken at 96 dpi as Windows does (8 pt = 11 px), stands in for
// them: its base units come out at 7 x 13 pixels for 8 pt, against 6 x 13 for MS Sans
// Serif, so the dialog is a little wider than on Windows and every caption fits its
// control just as it does there. Sizes are in pixels so the layout does not depend on the
// screen's reported dpi.
QFont DialogFont(WORD pointSize, WORD weight, bool italic) {
  QFont f(QStringLiteral("DejaVu Sans"));
  int pt = pointSize ? pointSize : 8;
  f.setPixelSize(std::max(1, (pt * 96 + 36) / 72));
  f.setWeight(weight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(italic);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

// As Windows measures them: the average width of the 52 letters, rounded, and the
// character height of the font.
SIZE BaseUnitsOf(const QFont& f) {
  QFontMetrics fm(f);
  int cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return SIZE{(cx / 26 + 1) / 2, fm.height()};
}

const QFont* FontOf(HFONT font) {
  auto it = fonts().find(reinterpret_cast<uintptr_t>(font));
  return it == fonts().end() ? nullptr : &it->second;
}

void ReleaseFont(HFONT font) { fonts().erase(reinterpret_cast<uintptr_t>(font)); }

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
