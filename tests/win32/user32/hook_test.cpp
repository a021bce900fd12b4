// SPDX-License-Identifier: MIT
// The CBT hook's creation notice: what a framework relies on to attach its window objects
// before their first message. Written against the Win32 API alone.
#include "dlgbuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Event {
  std::string what;  // "hook:<class>" for a notice, "msg" for a message
  HWND hwnd;
  UINT msg;
};

std::vector<Event> g_events;
std::vector<WNDPROC> g_oldProcs;  // by the order the hook saw the windows
std::vector<HWND> g_hooked;
HHOOK g_hook = nullptr;
LRESULT g_verdict = 0;  // what the first hook returns for a dialog
HWND g_refused = nullptr;

LRESULT CALLBACK Recorder(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  g_events.push_back({"msg", hwnd, msg});
  for (size_t i = 0; i < g_hooked.size(); ++i)
    if (g_hooked[i] == hwnd) return CallWindowProcA(g_oldProcs[i], hwnd, msg, wp, lp);
  return DefWindowProcA(hwnd, msg, wp, lp);
}

// Subclasses every window it is told of, as a framework does.
LRESULT CALLBACK SubclassingHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND) {
    HWND hwnd = reinterpret_cast<HWND>(wp);
    char cls[32] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    g_events.push_back({std::string("hook:") + cls, hwnd, 0});
    auto* cbt = reinterpret_cast<CBT_CREATEWNDA*>(lp);
    EXPECT_TRUE(cbt != nullptr && cbt->lpcs != nullptr);
    g_hooked.push_back(hwnd);
    g_oldProcs.push_back(
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Recorder))));
    if (std::string(cls) == "#32770" && g_verdict != 0) {
      g_refused = hwnd;
      return g_verdict;
    }
  }
  return CallNextHookEx(g_hook, code, wp, lp);
}

std::vector<std::string> g_chain;
HHOOK g_first = nullptr, g_second = nullptr;
bool g_secondPassesOn = true;

// Notices of the windows Windows makes for itself (see above) are left out.
bool IsDialog(WPARAM wp) {
  char cls[32] = {};
  GetClassNameA(reinterpret_cast<HWND>(wp), cls, sizeof cls);
  return std::string(cls) == "#32770";
}

LRESULT CALLBACK FirstHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND && IsDialog(wp)) g_chain.push_back("first");
  return CallNextHookEx(g_first, code, wp, lp);
}
LRESULT CALLBACK SecondHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND && IsDialog(wp)) g_chain.push_back("second");
  return g_secondPassesOn ? CallNextHookEx(g_second, code, wp, lp) : 0;
}

DWORD WINAPI Idle(LPVOID) { return 0; }

INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

class CbtHook : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    g_oldProcs.clear();
    g_hooked.clear();
    g_chain.clear();
    g_verdict = 0;
    g_refused = nullptr;
    g_secondPassesOn = true;
    builder.items = {
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 7, 7, 50, 14, 1008, 0x80, "BEGIN"},
        {WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LBS_NOINTEGRALHEIGHT, 7, 30, 100, 80, 1007, 0x83, ""},
    };
  }
  void TearDown() override {
    if (dlg != nullptr && IsWindow(dlg)) DestroyWindow(dlg);
    for (HHOOK* h : {&g_hook, &g_first, &g_second}) {
      if (*h != nullptr) UnhookWindowsHookEx(*h);
      *h = nullptr;
    }
  }
  HWND Create() {
    image = builder.Ex();
    dlg = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(image.data()),
                                     nullptr, &QuietProc, 0);
    return dlg;
  }
  // Every message a window saw before the hook was told of it.
  static size_t MessagesBeforeNotice(HWND hwnd) {
    size_t n = 0;
    for (const auto& e : g_events) {
      if (e.hwnd != hwnd) continue;
      if (e.what != "msg") return n;
      ++n;
    }
    return n;
  }
  static bool Saw(HWND hwnd, UINT msg) {
    for (const auto& e : g_events)
      if (e.hwnd == hwnd && e.what == "msg" && e.msg == msg) return true;
    return false;
  }

  DlgBuilder builder;
  std::vector<BYTE> image;
  HWND dlg = nullptr;
};

TEST_F(CbtHook, SeesEachWindowOnceBeforeItsFirstMessage) {
  g_hook = SetWindowsHookExA(WH_CBT, &SubclassingHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_hook, nullptr);
  ASSERT_NE(Create(), nullptr);

  // Windows also makes windows of its own on the thread (an input method's, for one), which
  // the hook sees too; only the dialog's are counted.
  std::vector<std::string> notices;
  std::vector<HWND> ours;
  for (const auto& e : g_events)
    if (e.what != "msg" && (e.hwnd == dlg || GetParent(e.hwnd) == dlg)) {
      notices.push_back(e.what);
      ours.push_back(e.hwnd);
    }
  EXPECT_EQ(notices, (std::vector<std::string>{"hook:#32770", "hook:Button", "hook:ListBox"}));
  ASSERT_EQ(ours.size(), 3u);
  EXPECT_EQ(ours[0], dlg);
  EXPECT_EQ(ours[1], GetDlgItem(dlg, 1008));
  EXPECT_EQ(ours[2], GetDlgItem(dlg, 1007));
  for (HWND hwnd : ours) EXPECT_EQ(MessagesBeforeNotice(hwnd), 0u);
  // The procedure put in place by the hook is the one the dialog's set-up goes through.
  EXPECT_TRUE(Saw(dlg, WM_SETFONT));
  EXPECT_TRUE(Saw(dlg, WM_INITDIALOG));
}

TEST_F(CbtHook, NewestHookFirstAndEachDecidesWhetherToPassItOn) {
  g_first = SetWindowsHookExA(WH_CBT, &FirstHook, nullptr, GetCurrentThreadId());
  g_second = SetWindowsHookExA(WH_CBT, &SecondHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_first, nullptr);
  ASSERT_NE(g_second, nullptr);
  builder.items.clear();
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(g_chain, (std::vector<std::string>{"second", "first"}));

  DestroyWindow(dlg);
  g_chain.clear();
  g_secondPassesOn = false;
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(g_chain, (std::vector<std::string>{"second"}));
}

TEST_F(CbtHook, UnhookedOrOtherThreadsHookIsNotCalled) {
  DWORD otherThread = 0;
  HANDLE thread = CreateThread(nullptr, 0, &Idle, nullptr, CREATE_SUSPENDED, &otherThread);
  ASSERT_NE(thread, nullptr);
  g_first = SetWindowsHookExA(WH_CBT, &FirstHook, nullptr, otherThread);
  g_second = SetWindowsHookExA(WH_CBT, &SecondHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_first, nullptr);
  ASSERT_NE(g_second, nullptr);
  ASSERT_TRUE(UnhookWindowsHookEx(g_second));
  builder.items.clear();
  ASSERT_NE(Create(), nullptr);
  EXPECT_TRUE(g_chain.empty());

  SetLastError(0);
  EXPECT_FALSE(UnhookWindowsHookEx(g_second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
  g_second = nullptr;
  UnhookWindowsHookEx(g_first);
  g_first = nullptr;
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST_F(CbtHook, RefusalFailsTheCreationBeforeAnyDialogMessage) {
  g_hook = SetWindowsHookExA(WH_CBT, &SubclassingHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_hook, nullptr);
  g_verdict = 1;
  EXPECT_EQ(Create(), nullptr);
  ASSERT_NE(g_refused, nullptr);
  EXPECT_FALSE(IsWindow(g_refused));
  EXPECT_FALSE(Saw(g_refused, WM_INITDIALOG));
  for (HWND hwnd : g_hooked) {
    char cls[32] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    EXPECT_STRNE(cls, "Button") << "no control is made for a dialog that was refused";
  }
}

}  // namespace
