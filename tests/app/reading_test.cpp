// SPDX-License-Identifier: MIT
// Reading: BEGIN, the reader's lines, STOP, and every way the dialog can end while a
// reader runs - all on the simulated bus, driven through the dialog's own buttons and keys.
#include "app_test.h"

#include <algorithm>
#include <cstring>

namespace {

using hidsim::DeviceSpec;

int Count(const Strings& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Notes how many handles the program holds on `device` at the moment the reader's
// "Terminated reading" reaches the status list, to tell whether the reader had ended
// before the device was closed under it. -1 until that line arrives.
class TerminationWatch {
 public:
  TerminationWatch(const CListBox& list, const hidsim::Device& device) {
    s_device = &device;
    s_openAtEnd = -1;
    s_prev = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(list.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
  static int OpenAtEnd() { return s_openAtEnd; }

 private:
  static LRESULT CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_ADDSTRING && std::strcmp(reinterpret_cast<const char*>(lParam), "Terminated reading") == 0)
      s_openAtEnd = s_device->OpenCount();
    return ::CallWindowProcA(s_prev, hWnd, message, wParam, lParam);
  }
  static inline WNDPROC s_prev = nullptr;
  static inline const hidsim::Device* s_device = nullptr;
  static inline int s_openAtEnd = -1;
};

class ReadingTest : public AppTest {
 protected:
  hidsim::Device device_;

  void Plug(const DeviceSpec& desc) { device_ = hidsim::AddDevice(desc); }

  static void Begin(CVantrelDlg& dlg) { dlg.SendDlgItemMessage(IDC_BEGIN, BM_CLICK); }
  static void Stop(CVantrelDlg& dlg) { dlg.SendDlgItemMessage(IDC_STOP, BM_CLICK); }

  static bool StatusIs(CVantrelDlg& dlg, const Strings& want) { return Lines(dlg.m_listStatus) == want; }
  static bool ReportIs(CVantrelDlg& dlg, const Strings& want) { return Lines(dlg.m_listReport) == want; }
  bool ReaderWaiting() const { return device_.WaitingReads() == 1; }
  static bool ReaderEnded(CVantrelDlg& dlg) {
    return dlg.m_pReadThread == nullptr || ::WaitForSingleObject(dlg.m_pReadThread->m_hThread, 0) == WAIT_OBJECT_0;
  }
};

TEST_F(ReadingTest, NormalRunShowsEveryReportAndStopEndsAfterTheNextOne) {
  Plug(Ours());
  TestDlg dlg;
  RunDialog(dlg, [&] {
    device_.QueueReport({1, 2, 3, 4, 5, 6, 7, 8});
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return ReportIs(dlg, ReportLines({1, 2, 3, 4, 5, 6, 7, 8}, 8)); }));
    ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
    EXPECT_EQ(Lines(dlg.m_listStatus), kStarted);

    // STOP while the device is silent: nothing until the next report, which is still shown.
    Stop(dlg);
    Idle(150);
    EXPECT_EQ(Lines(dlg.m_listStatus), kStarted);
    EXPECT_TRUE(ReaderWaiting());
    device_.QueueReport({9, 10, 11, 12, 13, 14, 15, 16});
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, Concat(kStarted, {"Terminated reading"})); }));
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines({9, 10, 11, 12, 13, 14, 15, 16}, 8));
    ASSERT_TRUE(WaitFor([&] { return ReaderEnded(dlg); }));

    // The last report stays listed and the device stays open.
    Idle(50);
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines({9, 10, 11, 12, 13, 14, 15, 16}, 8));
    EXPECT_EQ(device_.OpenCount(), 2);
  });
  EXPECT_EQ(device_.OpenCount(), 0);
}

// One report after the other: each replaces the previous one, line for line, with as many
// lines as the capabilities give, whatever the device sent.
TEST_F(ReadingTest, EachReportReplacesThePreviousWithExactlyTheReportLengthsLines) {
  const std::vector<std::vector<uint8_t>> reports = {
      {255, 0, 128, 127, 1, 254, 16, 99},  // 255 is shown as 255, never -1; 0 as 0
      {1, 2, 3, 4, 5, 6, 7, 8},
      {7},                                 // a short report: the rest reads as zeros
      {0, 0, 0, 0, 0, 0, 0, 0},
  };
  Plug(Ours());
  TestDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    for (const std::vector<uint8_t>& report : reports) {
      device_.QueueReport(report);
      Strings want = ReportLines(report, 8);
      ASSERT_TRUE(WaitFor([&] { return device_.ReportsRead() > 0 && ReportIs(dlg, want) && ReaderWaiting(); }))
          << "shown: " << ::testing::PrintToString(Lines(dlg.m_listReport));
      EXPECT_EQ(dlg.m_listReport.GetCount(), 9);
    }
  });
}

// Up to the longest report a device can describe: 65534 data bytes and the report ID make
// the largest input report length the capabilities can state.
class LongReportTest : public ReadingTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(LongReportTest, ReportsLongerThanEightBytesAreListedInFull) {
  const uint16_t kLength = GetParam();
  std::vector<uint8_t> report(kLength);
  for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i * 7 + 3);
  Plug(Ours(kLength));
  TestDlg dlg;
  RunDialog(dlg, [&] {
    device_.QueueReport(report);
    Begin(dlg);
    // The reader waits for the next report once it has listed this one. Listing 65535 lines
    // takes about 25 s under the thread sanitizer on two busy cores; the limit leaves room.
    ASSERT_TRUE(WaitFor([&] { return device_.ReportsRead() == 1 && ReaderWaiting(); }, 180000));
    EXPECT_EQ(Lines(dlg.m_listStatus), (Strings{"Mouse detected", "Create Reading", std::to_string(kLength + 1)}));
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines(report, kLength));
  });
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongReportTest, ::testing::Values(uint16_t{300}, uint16_t{65534}),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return "Data" + std::to_string(info.param);
                         });

TEST_F(ReadingTest, ReportLengthZeroListsNothing) {
  Plug(Ours(0));
  TestDlg dlg;
  RunDialog(dlg, [&] {
    device_.QueueReport({1, 2, 3});
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, {"Mouse detected", "Create Reading", "0"}); }));
    Idle(100);
    EXPECT_EQ(dlg.m_listReport.GetCount(), 0);
    Stop(dlg);
    EXPECT_TRUE(WaitFor([&] { return StatusIs(dlg, {"Mouse detected", "Create Reading", "0", "Terminated reading"}); }));
  });
}

TEST_F(ReadingTest, StopPressedTwiceDuringOneReadEndsOnceAndLeavesTheEventClear) {
  Plug(Ours());
  TestDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
    Stop(dlg);
    Stop(dlg);
    device_.QueueReport({5});
    ASSERT_TRUE(WaitFor([&] { return ReaderEnded(dlg); }));
    EXPECT_EQ(Lines(dlg.m_listStatus), Concat(kStarted, {"Terminated reading"}));
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines({5}, 8));
    EXPECT_EQ(::WaitForSingleObject(dlg.m_eventStop.m_hObject, 0), WAIT_TIMEOUT);
  });
}

TEST_F(ReadingTest, AStopBeforeBeginDoesNotEndTheNextReader) {
  Plug(Ours());
  TestDlg dlg;
  RunDialog(dlg, [&] {
    Stop(dlg);
    EXPECT_EQ(dlg.m_listStatus.GetCount(), 0);  // nothing visible
    Begin(dlg);
    for (uint8_t value : {1, 2}) {
      device_.QueueReport({value});
      ASSERT_TRUE(WaitFor([&] { return ReportIs(dlg, ReportLines({value}, 8)) && ReaderWaiting(); }));
    }
    EXPECT_EQ(Lines(dlg.m_listStatus), kStarted);
    EXPECT_FALSE(ReaderEnded(dlg));
  });
}

TEST_F(ReadingTest, FailingReadsAddNothingKeepTheLastReportAndStopEndsAtOnce) {
  Plug(Ours());
  TestDlg dlg;
  RunDialog(dlg, [&] {
    device_.QueueReport({42});
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return ReportIs(dlg, ReportLines({42}, 8)) && ReaderWaiting(); }));
    device_.FailAllReads(ERROR_GEN_FAILURE);
    Idle(150);
    EXPECT_EQ(Lines(dlg.m_listStatus), kStarted);
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines({42}, 8));
    Stop(dlg);
    EXPECT_TRUE(WaitFor([&] { return ReaderEnded(dlg); }, 1000));
    EXPECT_EQ(Lines(dlg.m_listStatus), Concat(kStarted, {"Terminated reading"}));
  });
}

// A second run adds its lines below the first's; the report list keeps the last report of
// the first run until the second reader's first report.
TEST_F(ReadingTest, ALaterRunAddsBelowAndEmptiesTheReportsOnlyAtItsFirstReport) {
  Plug(Ours());
  TestDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
    Stop(dlg);
    device_.QueueReport({1});
    ASSERT_TRUE(WaitFor([&] { return ReaderEnded(dlg); }));

    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
    Strings both = Concat(Concat(kStarted, {"Terminated reading"}), kStarted);
    EXPECT_EQ(Lines(dlg.m_listStatus), both);
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines({1}, 8));
    device_.QueueReport({2});
    EXPECT_TRUE(WaitFor([&] { return ReportIs(dlg, ReportLines({2}, 8)); }));
    EXPECT_EQ(Lines(dlg.m_listStatus), both);
  });
}

TEST_F(ReadingTest, BeginWithTheDeviceAbsentOnlySaysSo) {
  hidsim::AddDevice({.vendor = 0x046D, .product = 0xC077, .descriptor = hidsim::BootMouseDescriptor()});
  TestDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    EXPECT_EQ(Lines(dlg.m_listStatus), Strings{"Device not detected"});
    EXPECT_EQ(dlg.m_pReadThread, nullptr);
    EXPECT_EQ(::WaitForSingleObject(dlg.m_eventStop.m_hObject, 0), WAIT_TIMEOUT);
    // A STOP left signalled stays so: nothing was reset for a reader that did not start.
    Stop(dlg);
    Begin(dlg);
    EXPECT_EQ(Lines(dlg.m_listStatus), (Strings{"Device not detected", "Device not detected"}));
    EXPECT_EQ(::WaitForSingleObject(dlg.m_eventStop.m_hObject, 0), WAIT_OBJECT_0);
  });
}

// BEGIN while reading starts over: the running reader ends (its pending read cancelled),
// the earlier pair of handles is closed, and one new reader runs on the new pair - also
// when a STOP is pending that the reader, waiting on a silent device, has not yet seen.
class BeginAgainTest : public ReadingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BeginAgainTest, BeginWhileReadingStopsTheReaderAndStartsOver) {
  const bool stopPending = GetParam();
  Plug(Ours());
  TestDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
    if (stopPending) Stop(dlg);
    hidsim::ClearJournal();
    TerminationWatch watch(dlg.m_listStatus, device_);
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
    EXPECT_EQ(Lines(dlg.m_listStatus), Concat(Concat(kStarted, {"Terminated reading"}), kStarted));
    EXPECT_EQ(watch.OpenAtEnd(), 2) << "the earlier pair was closed before its reader had ended";
    Strings journal = hidsim::JournalLines();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(Strings(journal.begin(), journal.begin() + 3),
              (Strings{"close /dev/hidraw0", "close /dev/hidraw0", "snapshot 1"}));
    EXPECT_EQ(device_.OpenCount(), 2);
    device_.QueueReport({3});
    EXPECT_TRUE(WaitFor([&] { return ReportIs(dlg, ReportLines({3}, 8)) && ReaderWaiting(); }));
    EXPECT_EQ(device_.WaitingReads(), 1);
  });
}

INSTANTIATE_TEST_SUITE_P(States, BeginAgainTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "StopPending" : "Reading");
                         });

// However and whenever the dialog ends, it ends promptly, the reader has gone first, and
// each handle the last search opened is closed exactly once.
struct CloseCase {
  const char* name;
  std::vector<DWORD> opens;  // results of the device's opens
  enum { Idle, Failing, Stopped, Stopping, Reading } before;
  enum { CloseBox, EnterOnList, Escape } how;
  int closes;      // handles closed at the end
  INT_PTR result;  // how the modal run ends
};

class CloseTest : public ReadingTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, EndsPromptlyWithTheHandlesClosedOnce) {
  const CloseCase& c = GetParam();
  Plug(Ours(8, c.opens));
  TestDlg dlg;
  HWND hDlg = nullptr;
  INT_PTR result = RunDialog(dlg, [&] {
    hDlg = dlg.m_hWnd;
    if (c.before != CloseCase::Idle) {
      Begin(dlg);
      ASSERT_TRUE(WaitFor([&] { return Lines(dlg.m_listStatus).size() >= 3; }));
    }
    if (c.before == CloseCase::Reading) {
      ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
    }
    if (c.before == CloseCase::Stopping) {  // STOP pressed while the device is silent
      ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
      Stop(dlg);
    }
    if (c.before == CloseCase::Stopped) {
      ASSERT_TRUE(WaitFor([&] { return ReaderWaiting(); }));
      Stop(dlg);
      device_.QueueReport({1});
      ASSERT_TRUE(WaitFor([&] { return ReaderEnded(dlg); }));
    }
    hidsim::ClearJournal();
    TerminationWatch watch(dlg.m_listStatus, device_);
    switch (c.how) {
      case CloseCase::CloseBox: u32::WidgetOf(dlg.m_hWnd)->close(); break;
      case CloseCase::EnterOnList:
        dlg.m_listReport.SetFocus();
        PressKey(Qt::Key_Return);
        break;
      case CloseCase::Escape: PressKey(Qt::Key_Escape); break;
    }
    // The close handler has done its work; the window lives until the modal loop is back.
    // A reader that ran has ended first, while the device was still open, and its last
    // line reached the live dialog.
    EXPECT_EQ(dlg.m_pReadThread, nullptr);
    const bool readerRan = c.before == CloseCase::Reading || c.before == CloseCase::Failing ||
                           c.before == CloseCase::Stopping;
    if (readerRan) {
      EXPECT_EQ(Lines(dlg.m_listStatus).back(), "Terminated reading");
      EXPECT_EQ(watch.OpenAtEnd(), c.closes) << "the device was closed before its reader had ended";
    } else {
      EXPECT_EQ(watch.OpenAtEnd(), -1);
    }
  }, After::Ends);
  EXPECT_FALSE(WatchdogFired()) << "the dialog did not end";
  EXPECT_EQ(result, c.result);
  EXPECT_FALSE(::IsWindow(hDlg));
  EXPECT_EQ(dlg.m_pReadThread, nullptr);
  EXPECT_EQ(device_.WaitingReads(), 0);
  EXPECT_EQ(device_.OpenCount(), 0);
  EXPECT_EQ(Count(hidsim::JournalLines(), "close /dev/hidraw0"), c.closes);
  EXPECT_EQ(g_hDevice, nullptr);
  EXPECT_EQ(g_hRead, nullptr);
}

const std::vector<DWORD> kReadOpenFails = {ERROR_SUCCESS, ERROR_ACCESS_DENIED};

INSTANTIATE_TEST_SUITE_P(
    Ends, CloseTest,
    ::testing::Values(CloseCase{"BeforeAnyBegin", {}, CloseCase::Idle, CloseCase::CloseBox, 0, IDCANCEL},
                      CloseCase{"AfterAFailedReadOpen", kReadOpenFails, CloseCase::Failing, CloseCase::CloseBox, 1, IDCANCEL},
                      CloseCase{"AfterStop", {}, CloseCase::Stopped, CloseCase::CloseBox, 2, IDCANCEL},
                      CloseCase{"WhileReadingCloseBox", {}, CloseCase::Reading, CloseCase::CloseBox, 2, IDCANCEL},
                      CloseCase{"WhileStopPendingCloseBox", {}, CloseCase::Stopping, CloseCase::CloseBox, 2, IDCANCEL},
                      CloseCase{"WhileReadingEnterOnAList", {}, CloseCase::Reading, CloseCase::EnterOnList, 2, IDOK},
                      CloseCase{"WhileReadingEscape", {}, CloseCase::Reading, CloseCase::Escape, 2, IDCANCEL},
                      CloseCase{"WhileFailingReadsEscape", kReadOpenFails, CloseCase::Failing, CloseCase::Escape, 1, IDCANCEL}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
