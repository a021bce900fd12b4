// SPDX-License-Identifier: MIT
// Window objects: long values and subclassing, text, destruction, icons, minimising,
// painting, metrics and wsprintfA.
#include "dlgbuilder.h"

#include <gtest/gtest.h>
#include <u32/layer.h>

#include <QImage>
#include <QWidget>

#include "../../platform/user32/src/icon.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::pair<HWND, UINT>> g_log;
WNDPROC g_prev = nullptr;

LRESULT CALLBACK Subclass(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_log.push_back({h, msg});
  if (msg == WM_USER + 1) return 1234;
  return CallWindowProcA(g_prev, h, msg, wp, lp);
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    builder.items = MainDialogItems();
    image = builder.Ex();
    dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr, nullptr, 0);
    ASSERT_NE(dlg, nullptr);
  }
  void TearDown() override {
    if (IsWindow(dlg)) DestroyWindow(dlg);
  }
  DlgBuilder builder;
  std::vector<BYTE> image;
  HWND dlg = nullptr;
};

TEST_F(Windows, SubclassingChainsToTheClassProcedure) {
  HWND button = GetDlgItem(dlg, 1003);
  g_prev = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  ASSERT_NE(g_prev, nullptr);
  EXPECT_EQ(GetWindowLongPtrA(button, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Subclass));
  EXPECT_EQ(SendMessageA(button, WM_USER + 1, 0, 0), 1234);
  SendMessageA(button, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), BST_CHECKED);  // answered by the class
  EXPECT_EQ(g_log.size(), 3u);
  SetWindowLongPtrA(button, GWLP_USERDATA, 99);
  EXPECT_EQ(GetWindowLongPtrA(button, GWLP_USERDATA), 99);
  EXPECT_EQ(GetWindowLongPtrA(button, GWLP_ID), 1003);
  EXPECT_EQ(GetWindowLongPtrA(dlg, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&DefDlgProcA));
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(button, 4), 0);
  EXPECT_NE(GetLastError(), 0u);
}

TEST_F(Windows, TextRoundTripsAndTruncates) {
  HWND b = GetDlgItem(dlg, 1008);
  EXPECT_TRUE(SetWindowTextA(b, "Start reading"));
  char buf[6];
  EXPECT_EQ(GetWindowTextA(b, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "Start");
  EXPECT_EQ(GetWindowTextLengthA(b), 13);
  SetWindowTextA(dlg, "Other");
  EXPECT_EQ(u32::WidgetOf(dlg)->windowTitle(), "Other");
}

TEST_F(Windows, DestroyGoesParentFirstForWmDestroyAndLeavesNoHandle) {
  std::vector<HWND> all{dlg};
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
  g_prev = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  HWND first = all[1];
  WNDPROC buttonPrev = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(first, GWLP_WNDPROC));
  ASSERT_EQ(buttonPrev, reinterpret_cast<WNDPROC>(GetWindowLongPtrA(all[2], GWLP_WNDPROC)));
  static WNDPROC s_button;
  s_button = buttonPrev;
  SetWindowLongPtrA(first, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      g_log.push_back({h, m});
                      return CallWindowProcA(s_button, h, m, w, l);
                    }));
  g_log.clear();
  EXPECT_TRUE(DestroyWindow(dlg));
  std::vector<std::pair<HWND, UINT>> lifecycle;
  for (auto& e : g_log)
    if (e.second == WM_DESTROY || e.second == WM_NCDESTROY) lifecycle.push_back(e);
  ASSERT_EQ(lifecycle.size(), 4u);
  EXPECT_EQ(lifecycle[0], std::make_pair(dlg, static_cast<UINT>(WM_DESTROY)));
  EXPECT_EQ(lifecycle[1], std::make_pair(first, static_cast<UINT>(WM_DESTROY)));
  EXPECT_EQ(lifecycle[2], std::make_pair(first, static_cast<UINT>(WM_NCDESTROY)));
  EXPECT_EQ(lifecycle[3], std::make_pair(dlg, static_cast<UINT>(WM_NCDESTROY)));
  for (HWND h : all) EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(SendMessageA(all[1], BM_GETCHECK, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

  // A new dialog never takes an old handle.
  HWND again =
      CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr, nullptr, 0);
  for (HWND c = again; c; c = c == again ? GetWindow(again, GW_CHILD) : GetWindow(c, GW_HWNDNEXT))
    for (HWND old : all) EXPECT_NE(c, old);
  dlg = again;
}

TEST_F(Windows, SetIconKeepsBigAndSmallAndReturnsThePrevious) {
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendMessageA(dlg, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendMessageA(dlg, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendMessageA(dlg, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_FALSE(u32::WidgetOf(dlg)->windowIcon().isNull());
}

TEST_F(Windows, MinimisedWindowIsIconicWithNoClientArea) {
  ShowWindow(dlg, SW_SHOW);
  EXPECT_FALSE(IsIconic(dlg));
  ShowWindow(dlg, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(dlg));
  RECT rc;
  GetClientRect(dlg, &rc);
  EXPECT_EQ(rc.right, 0);
  EXPECT_EQ(rc.bottom, 0);
  ShowWindow(dlg, SW_RESTORE);
  EXPECT_FALSE(IsIconic(dlg));
  EXPECT_FALSE(IsIconic(GetDlgItem(dlg, 1000)));
}

// What IsWindowVisible answers, asked on the window's thread and on another, as a program
// driven from outside asks it: a child is visible only while its dialog is.
TEST_F(Windows, IsWindowVisibleAnswersEveryThreadAlike) {
  HWND button = GetDlgItem(dlg, 1003);
  auto seen = [&](HWND h) {
    BOOL here = IsWindowVisible(h), there = FALSE;
    std::thread([&] { there = IsWindowVisible(h); }).join();
    EXPECT_EQ(here, there) << "another thread sees otherwise";
    return here;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    BOOL dialog, child;
  };
  const Step steps[] = {
      {"created from a template with WS_VISIBLE", [] {}, TRUE, TRUE},
      {"hidden", [&] { ShowWindow(dlg, SW_HIDE); }, FALSE, FALSE},
      {"shown", [&] { ShowWindow(dlg, SW_SHOW); }, TRUE, TRUE},
      {"child hidden", [&] { ShowWindow(button, SW_HIDE); }, TRUE, FALSE},
      {"child shown", [&] { ShowWindow(button, SW_SHOW); }, TRUE, TRUE},
      {"minimised", [&] { ShowWindow(dlg, SW_MINIMIZE); }, TRUE, TRUE},
      {"hidden", [&] { ShowWindow(dlg, SW_HIDE); }, FALSE, FALSE},
      {"shown again, then ended",
       [&] {
         ShowWindow(dlg, SW_SHOW);
         EndDialog(dlg, IDOK);
       },
       FALSE, FALSE},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(seen(dlg), step.dialog);
    EXPECT_EQ(seen(button), step.child);
  }
  EXPECT_FALSE(seen(reinterpret_cast<HWND>(0x7ffffff0)));
}

TEST_F(Windows, WmPaintSentDirectlyDrawsTheIconWhereAsked) {
  std::vector<u32::IconDraw> draws;
  u32::SetDrawIconObserver([&](const u32::IconDraw& d) { draws.push_back(d); });
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  static HICON s_icon;
  s_icon = icon;
  SetWindowLongPtrA(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m != WM_PAINT) return DefDlgProcA(h, m, w, l);
                      PAINTSTRUCT ps;
                      HDC dc = BeginPaint(h, &ps);
                      DrawIcon(dc, -15, 4, s_icon);
                      EndPaint(h, &ps);
                      return 0;
                    }));
  SendMessageA(dlg, WM_PAINT, 0, 0);
  u32::SetDrawIconObserver(nullptr);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].hwnd, dlg);
  EXPECT_EQ(draws[0].icon, icon);
  EXPECT_EQ(draws[0].x, -15);
  EXPECT_EQ(draws[0].y, 4);
  EXPECT_EQ(draws[0].cx, 32);
  EXPECT_EQ(draws[0].cy, 32);
  EXPECT_FALSE(DrawIcon(nullptr, 0, 0, icon));
}

TEST_F(Windows, ClientSizeOverrideIsWhatGetClientRectReports) {
  SIZE s{30, 33};
  u32::SetClientSizeOverride(dlg, &s);
  RECT rc;
  GetClientRect(dlg, &rc);
  EXPECT_EQ(rc.right, 30);
  EXPECT_EQ(rc.bottom, 33);
  u32::SetClientSizeOverride(dlg, nullptr);
  GetClientRect(dlg, &rc);
  EXPECT_GT(rc.right, 30);
}

TEST(Metrics, IconSizesAndScreen) {
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
  EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), 16);
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
}

TEST(Wsprintf, FormatsAsWindowsDoes) {
  char buf[1100];
  struct Case {
    int n;
    const char* expect;
  };
  wsprintfA(buf, "%d", 255);
  EXPECT_STREQ(buf, "255");
  wsprintfA(buf, "%d", static_cast<unsigned>(static_cast<unsigned char>(0xFF)));
  EXPECT_STREQ(buf, "255");
  EXPECT_EQ(wsprintfA(buf, "%d", 0), 1);
  EXPECT_STREQ(buf, "0");
  wsprintfA(buf, "%d", static_cast<WORD>(65535));
  EXPECT_STREQ(buf, "65535");
  // 'l' is 32 bits on Windows.
  wsprintfA(buf, "%ld|%lu|%lx", static_cast<LONG>(-5), static_cast<DWORD>(7), static_cast<DWORD>(0xAB));
  EXPECT_STREQ(buf, "-5|7|ab");
  wsprintfA(buf, "%s %c %05u %-3d|", "Create Reading", 'x', 42u, 1);
  EXPECT_STREQ(buf, "Create Reading x 00042 1  |");
  std::string big(2000, 'a');
  EXPECT_EQ(wsprintfA(buf, "%s", big.c_str()), 1023);
  EXPECT_EQ(std::strlen(buf), 1023u);
}

// A 4-bit 2x2 icon: palette index per pixel, the AND mask makes one pixel transparent.
std::vector<BYTE> TinyIcon(size_t* size) {
  std::vector<BYTE> b(40 + 16 * 4 + 2 * 4 + 2 * 4, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  put32(0, 40);
  put32(4, 2);
  put32(8, 4);
  put16(12, 1);
  put16(14, 4);
  // palette: 1 = pure red, 2 = pure blue (BGRX)
  b[40 + 4 * 1 + 2] = 0xFF;
  b[40 + 4 * 2 + 0] = 0xFF;
  size_t xorBits = 40 + 64;
  b[xorBits + 0] = 0x12;  // bottom row: red, blue
  b[xorBits + 4] = 0x21;  // top row: blue, red
  size_t andBits = xorBits + 8;
  b[andBits + 4] = 0x40;  // top row, second pixel transparent
  *size = b.size();
  return b;
}

TEST(IconDecode, FourBitImageWithMask) {
  size_t size;
  auto data = TinyIcon(&size);
  QImage img;
  ASSERT_TRUE(u32::DecodeIconImage(data.data(), size, &img));
  ASSERT_EQ(img.size(), QSize(2, 2));
  EXPECT_EQ(img.pixel(0, 1), qRgba(255, 0, 0, 255));
  EXPECT_EQ(img.pixel(1, 1), qRgba(0, 0, 255, 255));
  EXPECT_EQ(img.pixel(0, 0), qRgba(0, 0, 255, 255));
  EXPECT_EQ(qAlpha(img.pixel(1, 0)), 0);
}

TEST(IconDecode, RejectsDamagedImages) {
  size_t size;
  auto data = TinyIcon(&size);
  QImage img;
  for (size_t cut : {size_t{0}, size_t{7}, size_t{39}, size_t{40}, size_t{103}, size - 1})
    EXPECT_FALSE(u32::DecodeIconImage(data.data(), cut, &img)) << cut;
  auto bad = data;
  bad[14] = 3;  // 3 bits per pixel
  EXPECT_FALSE(u32::DecodeIconImage(bad.data(), size, &img));
  bad = data;
  bad[8] = 5;  // odd height: not colour + mask
  EXPECT_FALSE(u32::DecodeIconImage(bad.data(), size, &img));
}

}  // namespace
