// SPDX-License-Identifier: MIT
#include "app_test.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

BOOL RunStartHook(const std::function<void(CVantrelDlg&)>& script, After after) {
  QObject context;
  ScheduleScript(
      &context, [] { return dynamic_cast<CDialog*>(theApp.m_pMainWnd); },
      [&script](CDialog& dlg) { script(static_cast<CVantrelDlg&>(dlg)); }, after);
  return theApp.InitInstance();
}

void PressKey(int qtKey) {
  QWidget* target = u32::WidgetOf(::GetFocus());
  if (target == nullptr) target = QApplication::focusWidget();
  ASSERT_NE(target, nullptr) << "nothing has the focus";
  QTest::keyClick(target, static_cast<Qt::Key>(qtKey));
}

void Click(HWND hWnd) {
  QWidget* widget = u32::WidgetOf(hWnd);
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton);
}

HWND Item(const CWnd& dlg, int id) { return ::GetDlgItem(dlg.m_hWnd, id); }

int FocusId() { return ::GetDlgCtrlID(::GetFocus()); }

// Each test starts the program afresh: its process-wide state is zero, as at process start.
void AppTest::SetUp() {
  hidsim::Reset();
  g_strStatus.Empty();
  g_caps = HIDP_CAPS{};
  g_hDevice = nullptr;
  g_hRead = nullptr;
  g_pMainDlg = nullptr;
}

void AppTest::TearDown() {
  // Whatever the test did, the dialog has ended: it must have let go of the device.
  EXPECT_EQ(OpenFiles(), Strings{});
  hidsim::Reset();
}
