// SPDX-License-Identifier: MIT
// A fixture for the tests that need the program's dialog built from a template of their own,
// and its report list: made before each test, destroyed after it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "dlgbuilder.h"

class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.items = MainDialogItems();
    image = builder.Ex();
    dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr, nullptr, 0);
    ASSERT_NE(dlg, nullptr);
    list = GetDlgItem(dlg, 1010);
  }
  void TearDown() override {
    if (IsWindow(dlg)) DestroyWindow(dlg);
  }

  DlgBuilder builder;
  std::vector<BYTE> image;
  HWND dlg = nullptr;
  HWND list = nullptr;
};
