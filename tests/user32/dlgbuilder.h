// SPDX-License-Identifier: MIT
// Builds DLGTEMPLATEEX / DLGTEMPLATE images in memory, laid out as a resource compiler
// lays them out, so the dialog code can be driven without a resource file.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

struct DlgItem {
  DWORD style;
  short x, y, cx, cy;
  DWORD id;
  WORD classOrdinal;  // 0x80 Button, 0x83 ListBox; 0 to use className
  std::string title;
  std::string className = {};
};

class DlgBuilder {
 public:
  DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  DWORD exStyle = WS_EX_APPWINDOW;
  short x = 0, y = 0, cx = 173, cy = 207;
  std::string caption = "Vantrel";
  std::string face = "MS Sans Serif";
  WORD pointSize = 8;
  std::vector<DlgItem> items;

  std::vector<BYTE> Ex() const {
    std::vector<BYTE> b;
    W(b, 1);
    W(b, 0xFFFF);
    D(b, 0);  // help id
    D(b, exStyle);
    D(b, style);
    Header(b);
    if (style & DS_SETFONT) {
      W(b, pointSize);
      W(b, 0);  // weight
      b.push_back(0);
      b.push_back(1);  // charset
      S(b, face);
    }
    for (const auto& it : items) {
      Align(b);
      D(b, 0);
      D(b, 0);
      D(b, it.style);
      Geometry(b, it);
      D(b, it.id);
      Class(b, it);
      S(b, it.title);
      W(b, 0);
    }
    return b;
  }

  std::vector<BYTE> Plain() const {
    std::vector<BYTE> b;
    D(b, style);
    D(b, exStyle);
    Header(b);
    if (style & DS_SETFONT) {
      W(b, pointSize);
      S(b, face);
    }
    for (const auto& it : items) {
      Align(b);
      D(b, it.style);
      D(b, 0);
      Geometry(b, it);
      W(b, static_cast<WORD>(it.id));
      Class(b, it);
      S(b, it.title);
      W(b, 0);
    }
    return b;
  }

 private:
  static void W(std::vector<BYTE>& b, WORD v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
  }
  static void D(std::vector<BYTE>& b, DWORD v) {
    W(b, v & 0xFFFF);
    W(b, v >> 16);
  }
  static void S(std::vector<BYTE>& b, const std::string& s) {
    for (unsigned char c : s) W(b, c);
    W(b, 0);
  }
  static void Align(std::vector<BYTE>& b) {
    while (b.size() % 4) b.push_back(0);
  }
  void Header(std::vector<BYTE>& b) const {
    W(b, static_cast<WORD>(items.size()));
    W(b, x);
    W(b, y);
    W(b, cx);
    W(b, cy);
    W(b, 0);  // menu
    W(b, 0);  // class
    S(b, caption);
  }
  static void Geometry(std::vector<BYTE>& b, const DlgItem& it) {
    W(b, it.x);
    W(b, it.y);
    W(b, it.cx);
    W(b, it.cy);
  }
  static void Class(std::vector<BYTE>& b, const DlgItem& it) {
    if (it.classOrdinal) {
      W(b, 0xFFFF);
      W(b, it.classOrdinal);
    } else {
      S(b, it.className);
    }
  }
};

// The controls of the program's main dialog, in template order.
inline std::vector<DlgItem> MainDialogItems() {
  const DWORD push = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  const DWORD radio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
  const DWORD list = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY;
  return {
      {push, 7, 7, 34, 14, 1000, 0x80, "Left"},
      {push, 135, 7, 31, 14, 1001, 0x80, "Right"},
      {radio | WS_GROUP, 70, 32, 26, 10, 1003, 0x80, "UP"},
      {radio, 26, 60, 28, 10, 1004, 0x80, "Left"},
      {radio, 106, 60, 33, 10, 1005, 0x80, "Right"},
      {radio, 73, 94, 38, 10, 1006, 0x80, "Bottom"},
      {WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 20, 24, 129, 85, 0xFFFFFFFFu, 0x80, "Move"},
      {list, 7, 111, 114, 89, 1007, 0x83, ""},
      {push, 45, 7, 50, 14, 1008, 0x80, "BEGIN"},
      {push, 104, 7, 25, 14, 1009, 0x80, "STOP"},
      {list, 122, 111, 44, 89, 1010, 0x83, ""},
  };
}
