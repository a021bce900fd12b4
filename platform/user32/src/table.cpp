// SPDX-License-Identifier: MIT
// The window table: handle values, lookups, and the rule that makes GetDlgItem and
// SendMessage safe from other threads without slowing the window thread down.
#include "internal.h"

#include <u32/layer.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace u32 {
namespace {

// Only the window thread changes the table (under the exclusive lock), so it reads without
// locking; every other thread takes the shared lock, which no reader ever waits for
// except during a create or destroy.
//
// The lock has a cache line of its own: other threads write it on every lookup, and the
// window thread's own lookups, which never take it, must not wait for that line.
struct Table {
  alignas(64) std::shared_mutex lock;
  alignas(64) std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
  std::unordered_map<const QWidget*, HWND> byWidget;
  // Handles are never reused while the program runs: a stale HWND held by another thread
  // can never reach a newer window.
  uintptr_t next = 0x10010;
  // Changes whenever a window comes or goes or changes its id, under the exclusive lock.
  uint64_t generation = 0;
};

Table& table() {
  static Table t;
  return t;
}

uintptr_t key(HWND h) { return reinterpret_cast<uintptr_t>(h); }

}  // namespace

Window* FindUnlocked(HWND hwnd) {
  auto& t = table();
  auto it = t.windows.find(key(hwnd));
  return it == t.windows.end() ? nullptr : it->second.get();
}

Window* Find(HWND hwnd) {
  if (!IsWindowThread()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Window* w = FindUnlocked(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

Window* FindByWidget(const QWidget* widget) {
  auto& t = table();
  auto it = t.byWidget.find(widget);
  return it == t.byWidget.end() ? nullptr : FindUnlocked(it->second);
}

Window* NewWindow(Kind kind, HWND parent, DWORD style, DWORD exStyle, int id) {
  auto& t = table();
  auto w = std::make_unique<Window>();
  w->kind = kind;
  w->parent = parent;
  w->style = style;
  w->exStyle = exStyle;
  w->id = id;
  Window* raw = w.get();
  std::unique_lock guard(t.lock);
  raw->hwnd = reinterpret_cast<HWND>(t.next);
  t.next += 4;
  t.windows.emplace(key(raw->hwnd), std::move(w));
  ++t.generation;
  if (parent) {
    if (Window* p = FindUnlocked(parent)) p->children.push_back(raw->hwnd);
  }
  return raw;
}

void SetWidget(Window* w, QWidget* widget) {
  auto& t = table();
  if (w->widget) t.byWidget.erase(w->widget.data());
  w->widget = widget;
  if (widget) t.byWidget[widget] = w->hwnd;
}

void SetId(Window* w, int id) {
  std::unique_lock guard(table().lock);
  w->id = id;
  ++table().generation;
}

void FreeWindow(Window* w) {
  auto& t = table();
  std::unique_ptr<Window> doomed;
  {
    std::unique_lock guard(t.lock);
    if (w->parent) {
      if (Window* p = FindUnlocked(w->parent)) std::erase(p->children, w->hwnd);
    }
    auto it = t.windows.find(key(w->hwnd));
    if (it == t.windows.end()) return;
    doomed = std::move(it->second);
    t.windows.erase(it);
    ++t.generation;
  }
  if (doomed->widget) t.byWidget.erase(doomed->widget.data());
}

std::vector<HWND> AllTopLevel() {
  std::vector<HWND> out;
  for (auto& [k, w] : table().windows)
    if (!w->parent) out.push_back(w->hwnd);
  return out;
}

bool Exists(HWND hwnd) {
  if (IsWindowThread()) return FindUnlocked(hwnd) != nullptr;
  std::shared_lock guard(table().lock);
  return FindUnlocked(hwnd) != nullptr;
}

// Win32 answers IsWindowVisible from any thread: a thread that drives a dialog from outside
// asks it of another's windows.
bool Visible(HWND hwnd) {
  auto visible = [hwnd] {
    Window* w = FindUnlocked(hwnd);
    if (!w) return false;
    for (; w; w = w->parent ? FindUnlocked(w->parent) : nullptr)
      if (!(w->style.load(std::memory_order_relaxed) & WS_VISIBLE)) return false;
    return true;
  };
  if (IsWindowThread()) return visible();
  std::shared_lock guard(table().lock);
  return visible();
}

HWND ChildById(HWND parent, int id) {
  auto lookup = [&]() -> HWND {
    Window* p = FindUnlocked(parent);
    if (!p) return nullptr;
    for (HWND c : p->children) {
      Window* cw = FindUnlocked(c);
      if (cw && cw->id == id) return c;
    }
    return nullptr;
  };
  if (IsWindowThread()) return lookup();
  // A reader thread asks for the same item of the same dialog again and again (one list
  // box, once per line): it keeps the last answer for as long as no window has changed.
  struct Last {
    uint64_t generation = ~uint64_t{0};
    HWND parent = nullptr;
    int id = 0;
    HWND child = nullptr;
  };
  thread_local Last last;
  auto& t = table();
  std::shared_lock guard(t.lock);
  if (last.generation == t.generation && last.parent == parent && last.id == id) return last.child;
  last = {t.generation, parent, id, lookup()};
  return last.child;
}

QWidget* WidgetOf(HWND hwnd) {
  Window* w = Find(hwnd);
  return w ? w->widget.data() : nullptr;
}

HWND WindowOf(const QWidget* widget) {
  Window* w = IsWindowThread() ? FindByWidget(widget) : nullptr;
  return w ? w->hwnd : nullptr;
}

}  // namespace u32
