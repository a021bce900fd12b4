// SPDX-License-Identifier: MIT
// Window hooks: the CBT hook and its one notice, HCBT_CREATEWND, which comes after a
// window's handle exists and before its first message.
#include "internal.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace u32 {
namespace {

struct Hook {
  uintptr_t id;
  HOOKPROC proc;
  DWORD threadId;  // 0: every thread
};

// Newest first, as Windows calls them. A hook may unhook itself or another while the chain
// runs, so each call holds its own reference to the record it calls.
struct Chain {
  std::mutex lock;
  std::vector<std::shared_ptr<const Hook>> hooks;
  uintptr_t lastId = 0;
};

Chain& chain() {
  static Chain* c = new Chain;  // hooks may be removed during static destruction
  return *c;
}

HHOOK handleOf(uintptr_t id) { return reinterpret_cast<HHOOK>(id); }

// The first hook after position `from` that applies to the calling thread.
std::shared_ptr<const Hook> NextFor(DWORD thread, size_t from) {
  Chain& c = chain();
  for (size_t i = from; i < c.hooks.size(); ++i) {
    const auto& h = c.hooks[i];
    if (h->threadId == 0 || h->threadId == thread) return h;
  }
  return nullptr;
}

}  // namespace

// Offers a new window to the CBT hooks; false when one of them refuses it, in which case the
// window has been removed without a message, as CreateWindowEx does.
bool RunCreateHook(HWND hwnd) {
  Window* w = FindUnlocked(hwnd);
  if (!w) return false;
  std::shared_ptr<const Hook> first;
  {
    std::lock_guard guard(chain().lock);
    first = NextFor(GetCurrentThreadId(), 0);
  }
  if (!first) return true;

  // What the hook is told of the window it is about to see.
  std::string name = w->text;
  const char* className = w->kind == Kind::Dialog ? "#32770" : w->kind == Kind::Button ? "Button" : "ListBox";
  RECT r{};
  if (w->widget) {
    QRect g = w->widget->geometry();
    r = {g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
  }
  CREATESTRUCTA cs{};
  cs.hInstance = w->instance;
  cs.hMenu = w->parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(w->id)) : nullptr;
  cs.hwndParent = w->parent ? w->parent : w->owner;
  cs.x = r.left;
  cs.y = r.top;
  cs.cx = r.right - r.left;
  cs.cy = r.bottom - r.top;
  cs.style = static_cast<LONG>(w->style);
  cs.lpszName = name.c_str();
  cs.lpszClass = className;
  cs.dwExStyle = w->exStyle;
  CBT_CREATEWNDA cbt{&cs, nullptr};

  LRESULT refused = first->proc(HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt));
  if (!refused) return FindUnlocked(hwnd) != nullptr;
  if ((w = FindUnlocked(hwnd))) {
    QWidget* widget = w->widget.data();
    SetWidget(w, nullptr);
    FreeWindow(w);
    delete widget;
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

}  // namespace u32

using namespace u32;

HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  // Windows are made by the CBT hook's one notice only; no other hook has anything to see.
  if (idHook != WH_CBT) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (lpfn == nullptr) {
    SetLastError(ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  Chain& c = chain();
  std::lock_guard guard(c.lock);
  auto hook = std::make_shared<const Hook>(Hook{++c.lastId, lpfn, dwThreadId});
  c.hooks.insert(c.hooks.begin(), hook);
  return handleOf(hook->id);
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  Chain& c = chain();
  std::lock_guard guard(c.lock);
  auto it = std::find_if(c.hooks.begin(), c.hooks.end(), [&](const auto& h) { return handleOf(h->id) == hhk; });
  if (it == c.hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  c.hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<const Hook> next;
  {
    Chain& c = chain();
    std::lock_guard guard(c.lock);
    auto it = std::find_if(c.hooks.begin(), c.hooks.end(), [&](const auto& h) { return handleOf(h->id) == hhk; });
    // A hook that has gone (or a handle that never was) passes the notice to nobody.
    if (it != c.hooks.end()) next = NextFor(GetCurrentThreadId(), static_cast<size_t>(it - c.hooks.begin()) + 1);
  }
  return next ? next->proc(nCode, wParam, lParam) : 0;
}
