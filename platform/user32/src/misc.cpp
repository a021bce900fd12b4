// SPDX-License-Identifier: MIT
// System metrics and wsprintfA.
#include "internal.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The screen size as the window thread last saw it, for callers on other threads.
std::atomic<int> g_screenWidth{1024};
std::atomic<int> g_screenHeight{768};

}  // namespace

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXSCREEN:
    case SM_CYSCREEN:
      if (u32::IsWindowThread()) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
          g_screenWidth = s->geometry().width();
          g_screenHeight = s->geometry().height();
        }
      }
      return index == SM_CXSCREEN ? g_screenWidth.load() : g_screenHeight.load();
  }
  return 0;
}

// Windows' size prefixes differ from C's: 'l' is 32 bits (as int here), 'I64' is 64
// bits. The format is rewritten to C's before vsnprintf does the work. Floating point is
// not a wsprintf conversion and is not expected.
int wsprintfA(LPSTR out, LPCSTR fmt, ...) {
  constexpr size_t kMax = 1024;  // wsprintfA's buffer limit, the terminating NUL included
  if (!out || !fmt) return 0;
  std::string c;
  for (const char* p = fmt; *p; ++p) {
    c.push_back(*p);
    if (*p != '%') continue;
    ++p;
    while (*p && std::strchr("-+ #0123456789.", *p)) c.push_back(*p++);
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      c += "ll";
      p += 3;
    } else if (p[0] == 'l' && p[1] != 'l') {
      ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
      c += "ll";
      p += 2;
    } else if (p[0] == 'h') {
      c.push_back(*p++);
    }
    if (!*p) break;
    c.push_back(*p);
  }
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(out, kMax, c.c_str(), ap);
  va_end(ap);
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  return n >= static_cast<int>(kMax) ? static_cast<int>(kMax - 1) : n;
}
