// SPDX-License-Identifier: MIT
// A program whose dialog template is missing: the modal run fails at once, the start hook
// still returns FALSE, nothing is shown and the process entry returns normally.
#include "StdAfx.h"
#include "Vantrel.h"
#include "VantrelDlg.h"

#include <u32/layer.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

TEST(NoResources, TheStartHookReturnsFalseAtOnceWithNothingShown) {
  ASSERT_EQ(::FindResourceA(nullptr, MAKEINTRESOURCEA(IDD_VANTREL_DIALOG), RT_DIALOG), nullptr);
  bool shown = false;
  QObject context;
  // Had a window appeared, it is noted and closed, so the test fails instead of hanging.
  QTimer::singleShot(0, &context, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) {
        shown = true;
        w->close();
      }
  });
  EXPECT_EQ(AfxWinMain(::GetModuleHandleA(nullptr), nullptr, const_cast<char*>(""), SW_SHOWNORMAL), 0);
  // The process entry's result is the same whatever the hook returned; the hook says it.
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_FALSE(shown);
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  EXPECT_EQ(g_pMainDlg, nullptr);
}

}  // namespace
