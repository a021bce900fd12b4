// SPDX-License-Identifier: MIT
// What the tests that run the program's dialog share: tests/app and tests/vm on our layer,
// and tests/win32/app on both targets. The first part is Win32 alone; the second, for a test
// that includes the framework (StdAfx.h first), holds the dialog's control table (its static
// control has the framework's IDC_STATIC) and runs a dialog modally on our layer.
#pragma once

#include <windows.h>

#include "resource.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

inline Strings Concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The report list's lines for one report, as the reader shows it: the report ID (0 for a
// device that numbers no reports), then each byte of `data`, padded with zeros to
// `dataLength`.
inline Strings ReportLines(const std::vector<uint8_t>& data, std::size_t dataLength, uint8_t id = 0) {
  Strings lines{std::to_string(id)};
  for (std::size_t i = 0; i < dataLength; ++i) lines.push_back(std::to_string(i < data.size() ? data[i] : 0));
  return lines;
}

// The status list once BEGIN has found a device whose input reports are 8 bytes long.
inline const Strings kStarted{"Mouse detected", "Create Reading", "9"};

// A list box's lines, read with LB_GETTEXT (from any thread: the calls are sent).
inline Strings Lines(HWND list) {
  Strings lines;
  const LRESULT count = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT len = ::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (len < 0) break;
    std::string text(static_cast<std::size_t>(len) + 1, '\0');
    const LRESULT got = ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    lines.push_back(text);
  }
  return lines;
}

#ifdef __AFXWIN_H__
// --- with the framework: its control table, and the dialog run modally on our layer ---

#include <k32/layer.h>
#include <u32/layer.h>

#include <gtest/gtest.h>

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// The dialog's controls as its template makes them, in template (and Tab) order.
struct Control {
  int id;
  const char* className;
  const char* caption;
  DWORD style;
};
inline constexpr Control kControls[] = {
    {IDC_BUTTON_LEFT, "Button", "Left", 0x50010000},  {IDC_BUTTON_RIGHT, "Button", "Right", 0x50010000},
    {IDC_RADIO_UP, "Button", "UP", 0x50020009},       {IDC_RADIO_LEFT, "Button", "Left", 0x50000009},
    {IDC_RADIO_RIGHT, "Button", "Right", 0x50000009}, {IDC_RADIO_BOTTOM, "Button", "Bottom", 0x50000009},
    {IDC_STATIC, "Button", "Move", 0x50000007},       {IDC_LIST_STATUS, "ListBox", "", 0x50A10101},
    {IDC_BEGIN, "Button", "BEGIN", 0x50010000},       {IDC_STOP, "Button", "STOP", 0x50010000},
    {IDC_LIST_REPORT, "ListBox", "", 0x50A10101},
};

inline Strings Lines(const CListBox& list) { return Lines(list.m_hWnd); }

// The paths of the files open now, in the order they were opened: what the program holds of
// a device.
inline Strings OpenFiles() {
  Strings paths;
  for (const k32::OpenHandle& open : k32::OpenHandles())
    if (open.kind == k32::ObjectKind::File) paths.push_back(open.path);
  return paths;
}

// Lets the window thread carry out its events (and the reader's sent messages) until `done`;
// false when it did not come true within `ms`.
inline bool WaitFor(const std::function<bool()>& done, DWORD ms = 10000) { return u32::PumpUntil(done, ms); }
// Lets the window thread run for `ms`, to show that something does NOT happen.
inline void Idle(DWORD ms) {
  u32::PumpUntil([] { return false; }, ms);
}

// What happens once a script has returned: the runner closes the dialog with a close
// request (Close), or the script has made it end itself (Ends) - then a watchdog closes it
// after a few seconds should it still be open, and WatchdogFired() says so.
enum class After { Close, Ends };

namespace dialog_run {
inline bool watchdogFired = false;
inline std::chrono::steady_clock::time_point scriptDone, ended;
}  // namespace dialog_run

// True when the last run's dialog did not end by itself after an After::Ends script.
inline bool WatchdogFired() { return dialog_run::watchdogFired; }

// Schedules `script` on the window thread for the modal loop about to start; `find` names
// the dialog once that loop has begun. Unfired timers die with `context`, so a dialog that
// never opened cannot leave its script for a later test's modal loop.
inline void ScheduleScript(QObject* context, const std::function<CDialog*()>& find,
                           const std::function<void(CDialog&)>& script, After after) {
  dialog_run::watchdogFired = false;
  dialog_run::scriptDone = {};
  QTimer::singleShot(0, context, [context, find, script, after] {
    CDialog* dlg = find();
    ASSERT_NE(dlg, nullptr);
    if (!WaitFor([dlg] { return dlg->m_hWnd != nullptr && ::IsWindowVisible(dlg->m_hWnd); }))
      ADD_FAILURE() << "the dialog never showed";
    HWND hDlg = dlg->m_hWnd;
    ASSERT_NE(hDlg, nullptr);
    script(*dlg);
    dialog_run::scriptDone = std::chrono::steady_clock::now();
    if (after == After::Close || ::testing::Test::HasFatalFailure()) {
      if (::IsWindow(hDlg)) ::SendMessageA(hDlg, WM_CLOSE, 0, 0);
      return;
    }
    QTimer::singleShot(3000, context, [hDlg] {
      if (!::IsWindow(hDlg)) return;
      dialog_run::watchdogFired = true;
      ::SendMessageA(hDlg, WM_CLOSE, 0, 0);
    });
  });
}

// Runs `dlg` modally; `script` runs on the window thread inside the modal loop once the
// dialog is shown. Returns DoModal's result.
inline INT_PTR RunDialog(CDialog& dlg, const std::function<void()>& script, After after = After::Close) {
  QObject context;
  ScheduleScript(
      &context, [&dlg] { return &dlg; }, [&script](CDialog&) { script(); }, after);
  const INT_PTR result = dlg.DoModal();
  dialog_run::ended = std::chrono::steady_clock::now();
  return result;
}

// How long the last run's dialog took to end after its script had returned.
inline std::chrono::milliseconds EndedAfterScript() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(dialog_run::ended - dialog_run::scriptDone);
}
#endif
