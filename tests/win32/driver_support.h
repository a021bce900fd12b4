// SPDX-License-Identifier: MIT
// What the Win32 drivers share, which act on the program's dialog from another process:
// finding the dialog, its controls, a list box's lines, and waiting with a limit.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

// Polls pred every 20 ms until it holds; false once `ms` have passed.
template <class Pred>
bool WaitFor(Pred pred, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!pred()) {
    if (GetTickCount64() > end) return false;
    Sleep(20);
  }
  return true;
}

// The dialog's controls (resource.h of the program).
constexpr int kBegin = 1008, kStop = 1009, kStatus = 1007, kReport = 1010;

struct DialogSearch {
  DWORD pid;
  HWND found;
};

inline BOOL CALLBACK IsProgramDialog(HWND hwnd, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[16] = {}, title[32] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  GetWindowTextA(hwnd, title, sizeof title);
  if (pid != search->pid || std::strcmp(cls, "#32770") != 0 || std::strcmp(title, "Vantrel") != 0) return TRUE;
  search->found = hwnd;
  return FALSE;
}

// The program's dialog among the top-level windows of process `pid`, or null.
inline HWND DialogOf(DWORD pid) {
  DialogSearch search{pid, nullptr};
  EnumWindows(&IsProgramDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Line i of a list box, or false once there is none. A driver reads it through the W
// messages: across processes the system converts the text of an A request in ways that
// differ between Windows and Wine, the W form it leaves alone. Characters beyond ASCII read
// as '?'.
inline bool ListLine(HWND list, LRESULT i, std::string* out) {
  LRESULT len = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len == LB_ERR) return false;
  std::vector<wchar_t> text(static_cast<size_t>(len) + 1, L'\0');
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
  out->clear();
  for (wchar_t c : text) {
    if (c == L'\0') break;
    *out += c < 128 ? static_cast<char>(c) : '?';
  }
  return true;
}

inline std::vector<std::string> ListLines(HWND list) {
  std::vector<std::string> lines;
  LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  std::string line;
  for (LRESULT i = 0; i < count && ListLine(list, i, &line); ++i) lines.push_back(line);
  return lines;
}
