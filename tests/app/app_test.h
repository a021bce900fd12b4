// SPDX-License-Identifier: MIT
// What the application's behaviour tests share: the program's own headers, a dialog whose
// protected parts a test may look at, and running the program's start hook with a script that
// acts on its dialog from inside the modal loop, as a user would (RunDialog and the rest that
// the program's other tests use too are in dialog_support.h).
#pragma once

#include "StdAfx.h"
#include "Vantrel.h"
#include "VantrelDlg.h"
#include "device_support.h"
#include "dialog_support.h"

#include <hidsim/hidsim.h>
#include <u32/layer.h>

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class TestDlg : public CVantrelDlg {
 public:
  using CVantrelDlg::GetMessageMap;
  using CVantrelDlg::m_hIcon;
};

// Runs the program's start hook as RunDialog runs a dialog; the script finds the dialog as
// theApp's main window. Returns InitInstance's result.
BOOL RunStartHook(const std::function<void(CVantrelDlg&)>& script, After after = After::Close);

// Key and mouse input through the window system, to whatever has the focus.
void PressKey(int qtKey);
void Click(HWND hWnd);

HWND Item(const CWnd& dlg, int id);
int FocusId();

// The process-wide state is the program's; every test starts from a known one.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

