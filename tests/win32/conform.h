// SPDX-License-Identifier: MIT
// What the Win32 behaviour tests share. They use the Win32 API alone, so the same sources
// build against our layer on Linux and against the system's DLLs on Windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dlgbuilder.h"

namespace conform {

// Closes a kernel handle when the test lets go of it.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  void reset(HANDLE h = nullptr) {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = h;
  }
  operator HANDLE() const { return h_; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// True when the test program runs under Wine, which announces itself through ntdll; for the
// few cases where Wine answers otherwise than Windows documents, which the test then names.
inline bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The major version of that Wine (8 for "8.0"), or 0 where there is no Wine: for a case that
// a later Wine answers as Windows does.
inline int WineMajorVersion() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  FARPROC proc = ntdll != nullptr ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
  if (proc == nullptr) return 0;
  // Through void(*)(), the one function type that GCC lets any other be cast to unwarned.
  auto version = reinterpret_cast<const char* (*)()>(reinterpret_cast<void (*)()>(proc));
  return std::atoi(version());
}

inline HANDLE NewEvent(bool manual, bool signalled) {
  return CreateEventA(nullptr, manual ? TRUE : FALSE, signalled ? TRUE : FALSE, nullptr);
}

// Runs `body` on a new thread made with CreateThread; Join() waits for it and gives its
// exit code, so a test can tell a thread that ended from one that hung.
class Worker {
 public:
  explicit Worker(std::function<DWORD()> body) : body_(std::move(body)) {
    thread_.reset(CreateThread(nullptr, 0, &Worker::Run, this, 0, nullptr));
  }
  ~Worker() {
    if (thread_) WaitForSingleObject(thread_, 30000);
  }
  HANDLE handle() const { return thread_; }
  // Waits without carrying out anything sent to this thread's windows.
  DWORD Join(DWORD ms = 30000) {
    if (WaitForSingleObject(thread_, ms) != WAIT_OBJECT_0) return WAIT_TIMEOUT;
    DWORD code = 0;
    GetExitCodeThread(thread_, &code);
    return code;
  }

 private:
  static DWORD WINAPI Run(LPVOID self) { return static_cast<Worker*>(self)->body_(); }
  std::function<DWORD()> body_;
  Handle thread_;
};

// A modeless dialog of the program's own layout (two push buttons, a radio group of four,
// a group box, two list boxes, BEGIN and STOP), made from a template built in memory. The
// procedure records the commands it gets and nothing else, so a test sees every command
// that one key or click gives.
class DialogTest : public ::testing::Test {
 protected:
  struct Command {
    WORD id;
    WORD code;
    HWND from;
  };

  void SetUp() override {
    commands_ = &commands;
    builder.items = MainDialogItems();
    // Never shown: the dialog manager works the same on a hidden dialog, and Wine's X11
    // driver takes two seconds to take a shown window off a display with no window manager.
    builder.style &= ~WS_VISIBLE;
  }
  void TearDown() override {
    if (dlg && IsWindow(dlg)) DestroyWindow(dlg);
    commands_ = nullptr;
  }
  HWND Create() {
    image = builder.Ex();
    dlg = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(image.data()),
                                     nullptr, &Proc, 0);
    return dlg;
  }
  HWND Item(int id) const { return GetDlgItem(dlg, id); }
  int FocusId() const { return GetFocus() ? GetDlgCtrlID(GetFocus()) : 0; }

  // A key press as the message loop would hand it to IsDialogMessage.
  BOOL Key(WPARAM vk) {
    MSG msg{};
    msg.hwnd = GetFocus();
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    return IsDialogMessageA(dlg, &msg);
  }

  static INT_PTR CALLBACK Proc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND) {
      if (commands_) commands_->push_back({LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)});
      return TRUE;
    }
    return FALSE;
  }

  DlgBuilder builder;
  std::vector<BYTE> image;
  HWND dlg = nullptr;
  std::vector<Command> commands;

 private:
  static inline std::vector<Command>* commands_ = nullptr;
};

}  // namespace conform
