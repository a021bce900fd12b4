// SPDX-License-Identifier: MIT
// The program's own dialog and icon, from the resources embedded in this test program.
#include <gtest/gtest.h>
#include <u32/layer.h>

#include <QImage>
#include <QWidget>

namespace {

TEST(ProgramResources, MainDialogBuildsWithElevenControls) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(102), RT_DIALOG);
  ASSERT_NE(res, nullptr);
  auto* tmpl = static_cast<LPCDLGTEMPLATEA>(LockResource(LoadResource(module, res)));
  HWND dlg = CreateDialogIndirectParamA(module, tmpl, nullptr, nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  int n = 0;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++n;
  EXPECT_EQ(n, 11);
  SIZE base = u32::DialogBaseUnits(dlg);
  RECT rc;
  GetClientRect(dlg, &rc);
  EXPECT_EQ(rc.right, (173 * base.cx + 2) / 4);
  EXPECT_EQ(rc.bottom, (207 * base.cy + 4) / 8);
  DestroyWindow(dlg);
}

TEST(ProgramResources, IconGroupHoldsBothSizes) {
  HMODULE module = GetModuleHandleA(nullptr);
  HICON icon = LoadIconA(module, MAKEINTRESOURCEA(128));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(128)), icon);  // shared, as LoadIcon's are
  EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(999)), nullptr);

  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(102), RT_DIALOG);
  HWND dlg = CreateDialogIndirectParamA(
      module, static_cast<LPCDLGTEMPLATEA>(LockResource(LoadResource(module, res))), nullptr, nullptr, 0);
  SendMessageA(dlg, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  SendMessageA(dlg, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  QIcon shown = u32::WidgetOf(dlg)->windowIcon();
  auto sizes = shown.availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  DestroyWindow(dlg);
}

}  // namespace
