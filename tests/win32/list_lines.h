// SPDX-License-Identifier: MIT
// A list box's lines as a driver in another process reads them, through the W messages:
// across processes the system converts the text of an A request in ways that differ between
// Windows and Wine, the W form it leaves alone. Characters beyond ASCII read as '?'.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Line i of the list, or false once there is none.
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
