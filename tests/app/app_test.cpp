// SPDX-License-Identifier: MIT
#include "app_test.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

bool g_watchdogFired = false;

// `find` names the dialog once the modal run has begun.
void ScheduleScript(QObject* context, const std::function<CDialog*()>& find, const std::function<void(CDialog&)>& script,
                    After after) {
  g_watchdogFired = false;
  QTimer::singleShot(0, context, [context, find, script, after] {
    CDialog* dlg = find();
    ASSERT_NE(dlg, nullptr);
    WaitFor([dlg] { return dlg->m_hWnd != nullptr && ::IsWindowVisible(dlg->m_hWnd); });
    HWND hDlg = dlg->m_hWnd;
    ASSERT_NE(hDlg, nullptr);
    script(*dlg);
    if (after == After::Close || ::testing::Test::HasFatalFailure()) {
      if (::IsWindow(hDlg)) ::SendMessageA(hDlg, WM_CLOSE, 0, 0);
      return;
    }
    QTimer::singleShot(3000, context, [hDlg] {
      if (!::IsWindow(hDlg)) return;
      g_watchdogFired = true;
      ::SendMessageA(hDlg, WM_CLOSE, 0, 0);
    });
  });
}

}  // namespace

bool WatchdogFired() { return g_watchdogFired; }

INT_PTR RunDialog(CDialog& dlg, const std::function<void()>& script, After after) {
  // The context dies with this call, taking unfired timers with it, so a dialog that never
  // opened cannot leave a script for a later test's modal loop.
  QObject context;
  ScheduleScript(&context, [&dlg] { return &dlg; }, [&script](CDialog&) { script(); }, after);
  return dlg.DoModal();
}

BOOL RunStartHook(const std::function<void(CVantrelDlg&)>& script, After after) {
  QObject context;
  ScheduleScript(
      &context, [] { return dynamic_cast<CDialog*>(theApp.m_pMainWnd); },
      [&script](CDialog& dlg) { script(static_cast<CVantrelDlg&>(dlg)); }, after);
  return theApp.InitInstance();
}

bool WaitFor(const std::function<bool()>& done, DWORD ms) { return u32::PumpUntil(done, ms); }

void Idle(DWORD ms) { u32::PumpUntil([] { return false; }, ms); }

std::vector<std::string> Lines(HWND list) {
  std::vector<std::string> lines;
  int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    int len = static_cast<int>(::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
    std::string text(static_cast<size_t>(len > 0 ? len : 0) + 1, '\0');
    ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    lines.push_back(text);
  }
  return lines;
}

std::vector<std::string> Lines(const CListBox& list) { return Lines(list.m_hWnd); }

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

bool IsOpenHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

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
  EXPECT_FALSE(IsOpenHandle(g_hDevice));
  EXPECT_FALSE(IsOpenHandle(g_hRead));
  hidsim::Reset();
}
