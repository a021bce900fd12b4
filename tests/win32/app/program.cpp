// SPDX-License-Identifier: MIT
#include "program.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

namespace program {
namespace {

std::mutex g_lock;
Log g_log;
hidsim::Device g_watched;
WNDPROC g_listProcs[2] = {nullptr, nullptr};  // the status list's, the report list's
HHOOK g_hook = nullptr;
// The program's dialog, as the hook saw it made. Taken from the hook rather than looked
// for by its title, since other programs (another test under the same Wine) may show one.
std::atomic<HWND> g_dialog{nullptr};

LRESULT CALLBACK ListLogger(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const bool status = GetDlgCtrlID(hwnd) == IDC_LIST_STATUS;
  WNDPROC next = g_listProcs[status ? 0 : 1];
  if (msg == LB_ADDSTRING && lp != 0) {
    std::lock_guard guard(g_lock);
    std::string line = reinterpret_cast<const char*>(lp);
    if (status) {
      g_log.status.push_back(line);
      if (line == "Terminated reading") g_log.openAtTermination.push_back(g_watched.OpenCount());
    } else {
      g_log.report.push_back(line);
    }
  } else if (msg == LB_RESETCONTENT && !status) {
    std::lock_guard guard(g_lock);
    g_log.report.clear();
  }
  return CallWindowProcA(next, hwnd, msg, wp, lp);
}

// The lists are subclassed as they are made, before the program sees them.
LRESULT CALLBACK CreationHook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND) {
    auto* create = reinterpret_cast<CBT_CREATEWNDA*>(lp);
    auto id = reinterpret_cast<INT_PTR>(create->lpcs->hMenu);
    HWND hwnd = reinterpret_cast<HWND>(wp);
    char cls[16] = {};
    if (GetClassNameA(hwnd, cls, sizeof cls) && std::strcmp(cls, "#32770") == 0) g_dialog = hwnd;
    if (create->lpcs->hwndParent && (id == IDC_LIST_STATUS || id == IDC_LIST_REPORT)) {
      g_listProcs[id == IDC_LIST_STATUS ? 0 : 1] = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListLogger)));
    }
  }
  return CallNextHookEx(g_hook, code, wp, lp);
}

struct DriverThread {
  const std::function<void(Driver&)>* script;
  DWORD uiThread;
};

[[noreturn]] void Hung(const char* what) {
  std::fprintf(stderr, "the program hung: %s\n", what);
  std::fflush(stderr);
  std::_Exit(3);
}

DWORD WINAPI DriverMain(LPVOID param) {
  auto* d = static_cast<DriverThread*>(param);
  HWND dlg = nullptr;
  for (int i = 0; i < 2000 && !(dlg = g_dialog.load()); ++i) Sleep(5);
  if (!dlg) Hung("no dialog appeared");
  Driver driver(dlg);
  (*d->script)(driver);
  // The script may have ended the dialog itself; otherwise the user closes it.
  for (int i = 0; i < 20 && IsWindow(dlg); ++i) Sleep(5);
  if (IsWindow(dlg)) driver.CloseRequest();
  for (int i = 0; i < 3000 && IsWindow(dlg); ++i) Sleep(5);
  if (IsWindow(dlg)) Hung("the dialog did not end");
  return 0;
}

}  // namespace

Log Snapshot() {
  std::lock_guard guard(g_lock);
  return g_log;
}

void Watch(const hidsim::Device& device) {
  std::lock_guard guard(g_lock);
  g_watched = device;
}

void Driver::Click(int id) const {
  PostMessageA(dlg_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg_, id)));
}

void Driver::ClickAndWait(int id) const {
  SendMessageA(dlg_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg_, id)));
}

void Driver::Key(int id, WPARAM vk) const {
  HWND control = GetDlgItem(dlg_, id);
  SendMessageA(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  PostMessageA(control, WM_KEYDOWN, vk, 1);
  PostMessageA(control, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
}

void Driver::CloseRequest() const { PostMessageA(dlg_, WM_SYSCOMMAND, SC_CLOSE, 0); }

Strings Driver::Lines(int id) const { return ::Lines(GetDlgItem(dlg_, id)); }

bool Driver::WaitFor(const std::function<bool(const Log&)>& done, DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (done(Snapshot())) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(2);
  }
}

void RunProgram(const std::function<void(Driver&)>& script) {
  {
    std::lock_guard guard(g_lock);
    g_log = Log{};
  }
  g_dialog = nullptr;
  g_hook = SetWindowsHookExA(WH_CBT, &CreationHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(g_hook, nullptr);
  DriverThread d{&script, GetCurrentThreadId()};
  HANDLE driver = CreateThread(nullptr, 0, &DriverMain, &d, 0, nullptr);
  ASSERT_NE(driver, nullptr);
  char cmdLine[] = "";
  WinMain(GetModuleHandleA(nullptr), nullptr, cmdLine, SW_SHOWNORMAL);
  UnhookWindowsHookEx(g_hook);
  g_hook = nullptr;
  EXPECT_EQ(WaitForSingleObject(driver, 30000), WAIT_OBJECT_0);
  CloseHandle(driver);
}

}  // namespace program
