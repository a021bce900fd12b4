// SPDX-License-Identifier: MIT
// Reading, as a user drives it: BEGIN, the reader's lines, STOP, and every way the dialog
// can end while a reader runs. Each way ends promptly, the reader goes first, and each
// handle of the last search is closed exactly once.
#include "program.h"

#include <algorithm>

namespace {

using namespace program;

int Count(const Strings& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class Reading : public ProgramTest {
 protected:
  hidsim::Device device;
  void Plug(const hidsim::DeviceSpec& desc) {
    device = hidsim::AddDevice(desc);
    Watch(device);
  }
  bool ReaderWaiting() const { return device.AwaitWaitingReads(1, std::chrono::seconds(10)); }
  void ExpectAllClosed() const {
    EXPECT_EQ(device.WaitingReads(), 0);
    EXPECT_EQ(device.OpenCount(), 0);
  }
};

TEST_F(Reading, EachReportIsListedAndStopEndsTheReaderAfterTheNextOne) {
  Plug(Ours());
  device.QueueReport({1, 2, 3, 4, 5, 6, 7, 8});
  RunProgram([&](Driver& d) {
    d.Click(IDC_BEGIN);
    ASSERT_TRUE(Driver::WaitFor([](const Log& log) { return log.report == ReportLines({1, 2, 3, 4, 5, 6, 7, 8}, 8); }));
    ASSERT_TRUE(ReaderWaiting());
    EXPECT_EQ(d.Lines(IDC_LIST_STATUS), kStarted);
    EXPECT_EQ(d.Lines(IDC_LIST_REPORT), ReportLines({1, 2, 3, 4, 5, 6, 7, 8}, 8));
    // Each report replaces the previous one, line for line; 255 is 255, never -1.
    device.QueueReport({255, 0, 128, 127, 1, 254, 16, 99});
    ASSERT_TRUE(Driver::WaitFor([](const Log& log) { return log.report == ReportLines({255, 0, 128, 127, 1, 254, 16, 99}, 8); }));
    device.QueueReport({7});
    ASSERT_TRUE(Driver::WaitFor([](const Log& log) { return log.report == ReportLines({7}, 8); }));
    EXPECT_EQ(d.Lines(IDC_LIST_REPORT), ReportLines({7}, 8));

    // STOP with the device silent: nothing until the next report, which is still listed.
    ASSERT_TRUE(ReaderWaiting());
    d.ClickAndWait(IDC_STOP);
    Driver::Idle(150);
    EXPECT_EQ(Snapshot().status, kStarted);
    device.QueueReport({9, 10, 11, 12, 13, 14, 15, 16});
    ASSERT_TRUE(Driver::WaitFor([](const Log& log) { return log.status.size() == 4; }));
    EXPECT_EQ(d.Lines(IDC_LIST_STATUS), Concat(kStarted, {"Terminated reading"}));
    EXPECT_EQ(d.Lines(IDC_LIST_REPORT), ReportLines({9, 10, 11, 12, 13, 14, 15, 16}, 8));
    // The device stays open after STOP: the reader held it while it ended.
    EXPECT_EQ(Snapshot().openAtTermination, std::vector<int>{2});
    EXPECT_EQ(device.OpenCount(), 2);
  });
  ExpectAllClosed();
}

TEST_F(Reading, AReportLongerThanEightBytesIsListedInFull) {
  Plug(Ours(300));
  std::vector<uint8_t> report(300);
  for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<uint8_t>(i * 7);
  device.QueueReport(report);
  RunProgram([&](Driver& d) {
    d.Click(IDC_BEGIN);
    ASSERT_TRUE(Driver::WaitFor([&](const Log& log) { return log.report.size() == 301; }));
    EXPECT_EQ(d.Lines(IDC_LIST_REPORT), ReportLines(report, 300));
    EXPECT_EQ(d.Lines(IDC_LIST_STATUS), (Strings{"Mouse detected", "Create Reading", "301"}));
  });
  ExpectAllClosed();
}

TEST_F(Reading, FailingReadsAddNothingAndStopEndsAtOnce) {
  Plug(Ours());
  device.FailAllReads(ERROR_GEN_FAILURE);
  RunProgram([&](Driver& d) {
    d.Click(IDC_BEGIN);
    ASSERT_TRUE(Driver::WaitFor([](const Log& log) { return log.status.size() == 3; }));
    Driver::Idle(100);
    EXPECT_EQ(d.Lines(IDC_LIST_STATUS), kStarted);
    EXPECT_TRUE(d.Lines(IDC_LIST_REPORT).empty());
    d.Click(IDC_STOP);
    EXPECT_TRUE(Driver::WaitFor([](const Log& log) { return log.status.size() == 4; }, 5000));
    EXPECT_EQ(d.Lines(IDC_LIST_STATUS), Concat(kStarted, {"Terminated reading"}));
  });
  ExpectAllClosed();
}

// BEGIN while reading starts over: the running reader ends, its pending read cancelled,
// before the earlier handles are closed, and one new reader runs on the new pair - also
// when a STOP is pending that the reader, waiting on a silent device, has not yet seen.
class BeginAgain : public Reading, public testing::WithParamInterface<bool> {};

TEST_P(BeginAgain, StopsTheReaderAndStartsOver) {
  const bool stopPending = GetParam();
  Plug(Ours());
  RunProgram([&](Driver& d) {
    d.Click(IDC_BEGIN);
    ASSERT_TRUE(ReaderWaiting());
    if (stopPending) d.Click(IDC_STOP);
    d.Click(IDC_BEGIN);
    ASSERT_TRUE(Driver::WaitFor([](const Log& log) { return log.status.size() == 7; }));
    EXPECT_EQ(d.Lines(IDC_LIST_STATUS), Concat(Concat(kStarted, {"Terminated reading"}), kStarted));
    EXPECT_EQ(Snapshot().openAtTermination, std::vector<int>{2}) << "closed before its reader had ended";
    ASSERT_TRUE(ReaderWaiting());
    EXPECT_EQ(device.OpenCount(), 2);
    device.QueueReport({3});
    EXPECT_TRUE(Driver::WaitFor([](const Log& log) { return log.report == ReportLines({3}, 8); }));
    EXPECT_TRUE(ReaderWaiting());
    EXPECT_EQ(device.WaitingReads(), 1);
  });
  ExpectAllClosed();
}

INSTANTIATE_TEST_SUITE_P(States, BeginAgain, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "StopPending" : "Reading"); });

struct EndCase {
  const char* name;
  std::vector<DWORD> opens;  // results of the device's opens
  enum { Idle, Failing, Stopped, Stopping, Reading } before;
  enum { CloseBox, EnterOnList, Escape } how;
  int closes;  // handles the end closes
};

class Ending : public Reading, public testing::WithParamInterface<EndCase> {};

TEST_P(Ending, IsPromptAndClosesEachHandleOnceAfterTheReaderHasGone) {
  const EndCase& c = GetParam();
  Plug(Ours(8, c.opens));
  RunProgram([&](Driver& d) {
    if (c.before != EndCase::Idle) {
      d.Click(IDC_BEGIN);
      ASSERT_TRUE(Driver::WaitFor([](const Log& log) { return log.status.size() >= 3; }));
    }
    if (c.before == EndCase::Reading || c.before == EndCase::Stopping || c.before == EndCase::Stopped) {
      ASSERT_TRUE(ReaderWaiting());
    }
    if (c.before == EndCase::Stopping) d.Click(IDC_STOP);
    if (c.before == EndCase::Stopped) {
      // The report may come only once STOP has been taken: a read that ends before it goes
      // on to the next read, which no report then ends.
      d.ClickAndWait(IDC_STOP);
      device.QueueReport({1});
      ASSERT_TRUE(Driver::WaitFor([](const Log& log) { return !log.openAtTermination.empty(); }));
    }
    hidsim::ClearJournal();
    switch (c.how) {
      case EndCase::CloseBox: d.CloseRequest(); break;
      case EndCase::EnterOnList: d.Key(IDC_LIST_REPORT, VK_RETURN); break;
      case EndCase::Escape: d.Key(IDC_LIST_STATUS, VK_ESCAPE); break;
    }
    for (int i = 0; i < 1000 && IsWindow(d.Dialog()); ++i) Sleep(5);
    EXPECT_FALSE(IsWindow(d.Dialog())) << "the dialog did not end";
  });
  const Log log = Snapshot();
  const bool readerRan = c.before != EndCase::Idle;
  EXPECT_EQ(Count(log.status, "Terminated reading"), readerRan ? 1 : 0);
  if (readerRan) {
    EXPECT_EQ(log.status.back(), "Terminated reading");
    // At STOP the reader ended with both handles open; at the end, with all of them.
    EXPECT_EQ(log.openAtTermination.back(), c.before == EndCase::Stopped ? 2 : c.closes);
  }
  Strings journal = hidsim::JournalLines();
  EXPECT_EQ(Count(journal, "close " + device.Path()), c.closes);
  ExpectAllClosed();
}

const std::vector<DWORD> kReadOpenFails = {ERROR_SUCCESS, ERROR_ACCESS_DENIED};

INSTANTIATE_TEST_SUITE_P(
    Ways, Ending,
    testing::Values(EndCase{"BeforeAnyBegin", {}, EndCase::Idle, EndCase::CloseBox, 0},
                    EndCase{"AfterAFailedReadOpen", kReadOpenFails, EndCase::Failing, EndCase::CloseBox, 1},
                    EndCase{"AfterStop", {}, EndCase::Stopped, EndCase::CloseBox, 2},
                    EndCase{"WhileReadingCloseBox", {}, EndCase::Reading, EndCase::CloseBox, 2},
                    EndCase{"WhileStopPendingCloseBox", {}, EndCase::Stopping, EndCase::CloseBox, 2},
                    EndCase{"WhileReadingEnterOnAList", {}, EndCase::Reading, EndCase::EnterOnList, 2},
                    EndCase{"WhileReadingEscape", {}, EndCase::Reading, EndCase::Escape, 2},
                    EndCase{"WhileFailingReadsEscape", kReadOpenFails, EndCase::Failing, EndCase::Escape, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
