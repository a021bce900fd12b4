// SPDX-License-Identifier: MIT
// Icons from RT_GROUP_ICON / RT_ICON resources and the window icons.
#include "icon.h"

#include "internal.h"

#include <u32/layer.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace u32 {
namespace {

struct Icon {
  std::vector<QImage> images;  // one per size, the deepest colour depth of each
  bool shared = false;         // loaded with LoadIcon: lives as long as the program
};

struct IconTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::unique_ptr<Icon>> icons;
  std::map<std::pair<uintptr_t, std::string>, HICON> loaded;
  uintptr_t next = 0x30010;
};

IconTable& icons() {
  static IconTable t;
  return t;
}

HICON AddIcon(std::unique_ptr<Icon> icon) {
  auto& t = icons();
  uintptr_t h = t.next;
  t.next += 4;
  t.icons.emplace(h, std::move(icon));
  return reinterpret_cast<HICON>(h);
}

template <typename T>
T Get(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The stand-in for the system's application icon: a plain framed window.
std::unique_ptr<Icon> ApplicationIcon() {
  auto icon = std::make_unique<Icon>();
  for (int size : {32, 16}) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(1, 2, size - 3, size - 5);
    p.fillRect(2, 3, size - 4, size / 6, QColor(0, 0, 128));
    p.end();
    icon->images.push_back(img);
  }
  icon->shared = true;
  return icon;
}

}  // namespace

// Images of an icon, copied out under the lock (window thread and loaders may differ).
std::vector<QImage> ImagesOf(HICON h) {
  auto& t = icons();
  std::lock_guard guard(t.lock);
  auto it = t.icons.find(reinterpret_cast<uintptr_t>(h));
  return it == t.icons.end() ? std::vector<QImage>{} : it->second->images;
}

QImage Best(const std::vector<QImage>& images, int cx, int cy) {
  const QImage* best = nullptr;
  for (const auto& img : images) {
    if (img.width() == cx && img.height() == cy) return img;
    if (!best || std::abs(img.width() - cx) < std::abs(best->width() - cx)) best = &img;
  }
  return best ? best->scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : QImage();
}

bool DecodeIconImage(const void* data, size_t size, QImage* out) {
  const auto* p = static_cast<const BYTE*>(data);
  if (!p || size < 8) return false;
  if (std::memcmp(p, "\x89PNG", 4) == 0) return out->loadFromData(p, static_cast<int>(size), "PNG");
  if (size < 40) return false;
  auto headerSize = Get<DWORD>(p);
  auto width = Get<LONG>(p + 4);
  auto height2 = Get<LONG>(p + 8);
  auto planes = Get<WORD>(p + 12);
  auto bpp = Get<WORD>(p + 14);
  auto compression = Get<DWORD>(p + 16);
  auto colorsUsed = Get<DWORD>(p + 32);
  if (headerSize < 40 || headerSize > size || planes != 1 || compression != 0) return false;
  if (width <= 0 || width > 256 || height2 <= 0 || height2 > 512 || height2 % 2) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  int w = width, h = height2 / 2;
  size_t colors = bpp <= 8 ? (colorsUsed ? colorsUsed : (1u << bpp)) : 0;
  if (colors > 256) return false;
  size_t xorStride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  size_t andStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  size_t palette = headerSize;
  size_t xorBits = palette + colors * 4;
  size_t andBits = xorBits + xorStride * h;
  bool hasMask = andBits + andStride * h <= size;
  if (andBits > size || (!hasMask && bpp != 32)) return false;

  QImage img(w, h, QImage::Format_ARGB32);
  bool anyAlpha = false;
  for (int row = 0; row < h; ++row) {
    const BYTE* src = p + xorBits + xorStride * (h - 1 - row);  // bottom-up
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(row));
    for (int x = 0; x < w; ++x) {
      QRgb c;
      if (bpp <= 8) {
        unsigned index;
        if (bpp == 8)
          index = src[x];
        else if (bpp == 4)
          index = (src[x / 2] >> ((x % 2) ? 0 : 4)) & 0xF;
        else
          index = (src[x / 8] >> (7 - x % 8)) & 1;
        if (index >= colors) index = 0;
        const BYTE* q = p + palette + index * 4;
        c = qRgb(q[2], q[1], q[0]);
      } else if (bpp == 24) {
        const BYTE* q = src + x * 3;
        c = qRgb(q[2], q[1], q[0]);
      } else {
        const BYTE* q = src + x * 4;
        c = qRgba(q[2], q[1], q[0], q[3]);
        anyAlpha = anyAlpha || q[3];
      }
      dst[x] = c;
    }
  }
  if (bpp == 32 && anyAlpha) {
    *out = img;
    return true;
  }
  for (int row = 0; row < h; ++row) {
    auto* dst = reinterpret_cast<QRgb*>(img.scanLine(row));
    const BYTE* mask = hasMask ? p + andBits + andStride * (h - 1 - row) : nullptr;
    for (int x = 0; x < w; ++x) {
      bool transparent = mask && ((mask[x / 8] >> (7 - x % 8)) & 1);
      dst[x] = transparent ? qRgba(0, 0, 0, 0) : (dst[x] | 0xFF000000u);
    }
  }
  *out = img;
  return true;
}

void ApplyWindowIcon(Window* w) {
  if (!w->widget || w->parent) return;
  QIcon icon;
  for (HICON h : {w->iconBig, w->iconSmall})
    for (const QImage& img : ImagesOf(h)) icon.addPixmap(QPixmap::fromImage(img));
  w->widget->setWindowIcon(icon);
}

}  // namespace u32

using namespace u32;

HICON LoadIconA(HINSTANCE inst, LPCSTR name) {
  auto& t = icons();
  std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name ? name : "");
  {
    std::lock_guard guard(t.lock);
    auto it = t.loaded.find({reinterpret_cast<uintptr_t>(inst), key});
    if (it != t.loaded.end()) return it->second;
  }
  std::unique_ptr<Icon> icon;
  if (!inst) {
    // Without a module only the system's own icons can be asked for.
    if (name != IDI_APPLICATION) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    icon = ApplicationIcon();
  } else {
    HRSRC group = FindResourceA(inst, name, RT_GROUP_ICON);
    if (!group) return nullptr;
    const auto* dir = static_cast<const BYTE*>(LockResource(LoadResource(inst, group)));
    DWORD size = SizeofResource(inst, group);
    if (!dir || size < 6 || Get<WORD>(dir) != 0 || Get<WORD>(dir + 2) != 1) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    WORD count = Get<WORD>(dir + 4);
    if (size < 6u + 14u * count) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    // For each size the entry with the most colours wins.
    std::map<std::pair<int, int>, std::pair<int, QImage>> bySize;
    for (WORD i = 0; i < count; ++i) {
      const BYTE* e = dir + 6 + 14 * i;
      int bits = Get<WORD>(e + 6);
      WORD id = Get<WORD>(e + 12);
      HRSRC res = FindResourceA(inst, MAKEINTRESOURCEA(id), RT_ICON);
      if (!res) continue;
      const void* data = LockResource(LoadResource(inst, res));
      QImage img;
      if (!DecodeIconImage(data, SizeofResource(inst, res), &img)) continue;
      auto k = std::make_pair(img.width(), img.height());
      auto found = bySize.find(k);
      if (found == bySize.end() || found->second.first < bits) bySize[k] = {bits, img};
    }
    if (bySize.empty()) {
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return nullptr;
    }
    icon = std::make_unique<Icon>();
    icon->shared = true;
    for (auto it = bySize.rbegin(); it != bySize.rend(); ++it) icon->images.push_back(it->second.second);
  }
  std::lock_guard guard(t.lock);
  auto it = t.loaded.find({reinterpret_cast<uintptr_t>(inst), key});
  if (it != t.loaded.end()) return it->second;  // another thread was quicker
  HICON h = AddIcon(std::move(icon));
  t.loaded[{reinterpret_cast<uintptr_t>(inst), key}] = h;
  return h;
}

BOOL DestroyIcon(HICON h) {
  auto& t = icons();
  std::lock_guard guard(t.lock);
  auto it = t.icons.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.icons.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Icons from LoadIcon are shared and stay.
  if (!it->second->shared) t.icons.erase(it);
  return TRUE;
}
