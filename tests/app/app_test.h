// SPDX-License-Identifier: MIT
// What the application's behaviour tests share: the program's own headers, a dialog whose
// protected parts a test may look at, and running a dialog modally with a script that acts
// on it from inside its modal loop, as a user would.
#pragma once

#include "StdAfx.h"
#include "Vantrel.h"
#include "VantrelDlg.h"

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

// What happens once a script has returned: the runner closes the dialog with a close
// request (Close), or the script has made it end itself (Ends) - then a watchdog closes it
// after a few seconds should it still be open, and WatchdogFired() says so.
enum class After { Close, Ends };

// Runs `dlg` modally. `script` runs on the UI thread inside the modal loop once the dialog
// is shown. Returns DoModal's result.
INT_PTR RunDialog(CDialog& dlg, const std::function<void()>& script, After after = After::Close);

// Runs the program's start hook the same way; the script finds the dialog as theApp's main
// window. Returns InitInstance's result.
BOOL RunStartHook(const std::function<void(CVantrelDlg&)>& script, After after = After::Close);

// True when the last run's dialog did not end by itself after an After::Ends script.
bool WatchdogFired();

// Lets the UI thread carry out its events (and the reader's sent messages) until `done`;
// false when it did not come true within `ms`.
bool WaitFor(const std::function<bool()>& done, DWORD ms = 5000);
// Lets the UI thread run for `ms` (to show that something does NOT happen).
void Idle(DWORD ms);

std::vector<std::string> Lines(const CListBox& list);
std::vector<std::string> Lines(HWND list);

// Key and mouse input through the window system, to whatever has the focus.
void PressKey(int qtKey);
void Click(HWND hWnd);

HWND Item(const CWnd& dlg, int id);
int FocusId();

bool IsOpenHandle(HANDLE h);

// The process-wide state is the program's; every test starts from a known one.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

using Strings = std::vector<std::string>;
