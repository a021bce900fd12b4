// SPDX-License-Identifier: MIT
// Commands that come while a reader is being stopped. Stopping waits for the reader and
// carries out the messages sent meanwhile, so a BEGIN, STOP or end of the dialog that
// another thread sends (as automation tools click, with SendMessageTimeout) arrives in the
// middle of it. None may nest into the stop or be lost: one reader at a time, every reader
// that started ends with its "Terminated reading", and an end of the dialog always ends it.
#include "app_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The readers' starts and ends as they reach the status list, in order. The list is the
// UI thread's, so that is where this runs.
class ReaderLog {
 public:
  explicit ReaderLog(const CListBox& list) {
    s_starts = s_ends = s_mostAtOnce = 0;
    s_prev = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(list.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
  static int Starts() { return s_starts; }
  static int Ends() { return s_ends; }
  static int MostAtOnce() { return s_mostAtOnce; }

 private:
  static LRESULT CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_ADDSTRING) {
      const char* line = reinterpret_cast<const char*>(lParam);
      if (std::strcmp(line, "Create Reading") == 0) ++s_starts;
      if (std::strcmp(line, "Terminated reading") == 0) ++s_ends;
      s_mostAtOnce = std::max(s_mostAtOnce, s_starts - s_ends);
    }
    return ::CallWindowProcA(s_prev, hWnd, message, wParam, lParam);
  }
  static inline WNDPROC s_prev = nullptr;
  static inline int s_starts = 0;
  static inline int s_ends = 0;
  static inline int s_mostAtOnce = 0;
};

// A thread that clicks BEGIN over and over with sent BM_CLICKs, each given up after a
// short time-out as automation tools do, until the dialog has gone or `until` says stop.
class Clicker {
 public:
  Clicker(HWND dialog, std::function<bool(int clicks)> until) : dialog_(dialog), until_(std::move(until)) {
    HWND begin = ::GetDlgItem(dialog, IDC_BEGIN);
    thread_ = std::thread([this, begin] {
      while (::IsWindow(dialog_) && !until_(clicks_.load())) {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutA(begin, BM_CLICK, 0, 0, SMTO_NORMAL, 100, &result);
        lastClick_.store(Clock::now().time_since_epoch().count());
        ++clicks_;
      }
    });
  }
  ~Clicker() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  int Clicks() const { return clicks_.load(); }
  Clock::time_point LastClick() const { return Clock::time_point(Clock::duration(lastClick_.load())); }

 private:
  HWND dialog_;
  std::function<bool(int)> until_;
  std::atomic<int> clicks_{0};
  std::atomic<Clock::rep> lastClick_{0};
  std::thread thread_;
};

// Ends the process, with a message, should the dialog outlive `ms`: a dialog stuck in a
// wait never returns to the test.
class HangGuard {
 public:
  explicit HangGuard(DWORD ms) {
    thread_ = std::thread([this, ms] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, milliseconds(ms), [this] { return done_; })) {
        std::fprintf(stderr, "the dialog hung: it did not end within %lu ms\n", static_cast<unsigned long>(ms));
        std::fflush(stderr);
        std::_Exit(3);
      }
    });
  }
  ~HangGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

class CommandsDuringAStop : public AppTest {
 protected:
  hidsim::Device device_;
  void SetUp() override {
    AppTest::SetUp();
    device_ = hidsim::AddDevice(Ours());
  }
  // After the dialog: no reader is left, and the device is closed.
  void ExpectNoReaderLeft() {
    EXPECT_EQ(ReaderLog::MostAtOnce(), 1) << "two readers ran at once";
    EXPECT_EQ(ReaderLog::Ends(), ReaderLog::Starts()) << "a reader did not end with its \"Terminated reading\"";
    Sleep(100);
    EXPECT_EQ(device_.WaitingReads(), 0);
    EXPECT_EQ(device_.OpenCount(), 0);
  }
};

// The ends of the dialog: the close request, and the default OK and Cancel commands.
struct EndCase {
  const char* name;
  UINT message;
  WPARAM wParam;
  INT_PTR result;
};

class EndWhileClicking : public CommandsDuringAStop, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndWhileClicking, EndsTheDialogWithinTwoSecondsOfTheLastClick) {
  const EndCase& c = GetParam();
  HangGuard guard(30000);
  TestDlg dlg;
  std::unique_ptr<ReaderLog> log;
  std::unique_ptr<Clicker> clicker;
  std::atomic<Clock::rep> posted{0};
  INT_PTR result = RunDialog(dlg, [&] {
    log = std::make_unique<ReaderLog>(dlg.m_listStatus);
    // Clicks go on for a while after the end was asked for, as a script's loop would.
    clicker = std::make_unique<Clicker>(dlg.m_hWnd, [&](int) {
      const Clock::rep at = posted.load();
      return at != 0 && Clock::now() - Clock::time_point(Clock::duration(at)) > milliseconds(500);
    });
    ASSERT_TRUE(WaitFor([&] { return clicker->Clicks() >= 20 && ReaderLog::Starts() >= 3; }, 20000));
    ::PostMessageA(dlg.m_hWnd, c.message, c.wParam, 0);
    posted.store(Clock::now().time_since_epoch().count());
  }, After::Ends);
  const Clock::time_point ended = Clock::now();
  clicker->Join();
  EXPECT_FALSE(WatchdogFired()) << "the dialog did not end by itself";
  EXPECT_EQ(result, c.result);
  EXPECT_LT(ended - clicker->LastClick(), milliseconds(2000));
  ExpectNoReaderLeft();
}

INSTANTIATE_TEST_SUITE_P(Ends, EndWhileClicking,
                         ::testing::Values(EndCase{"CloseRequest", WM_CLOSE, 0, IDCANCEL},
                                           EndCase{"Cancel", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), IDCANCEL},
                                           EndCase{"Ok", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), IDOK}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(CommandsDuringAStop, TwoThreadsClickingBeginAtOnceLeaveOneReader) {
  HangGuard guard(60000);
  TestDlg dlg;
  std::unique_ptr<ReaderLog> log;
  RunDialog(dlg, [&] {
    log = std::make_unique<ReaderLog>(dlg.m_listStatus);
    Clicker first(dlg.m_hWnd, [](int clicks) { return clicks >= 40; });
    Clicker second(dlg.m_hWnd, [](int clicks) { return clicks >= 40; });
    ASSERT_TRUE(WaitFor([&] { return first.Clicks() >= 40 && second.Clicks() >= 40; }, 40000));
    first.Join();
    second.Join();
    // The last click's reader runs, alone, on the device's one pair of handles.
    ASSERT_TRUE(WaitFor([&] { return device_.WaitingReads() == 1 && ReaderLog::Starts() == ReaderLog::Ends() + 1; }));
    Idle(100);
    EXPECT_EQ(device_.WaitingReads(), 1);
    EXPECT_EQ(device_.OpenCount(), 2);
    EXPECT_EQ(ReaderLog::Starts(), ReaderLog::Ends() + 1);
    device_.QueueReport({7});
    EXPECT_TRUE(WaitFor([&] { return Lines(dlg.m_listReport).size() == 9 && Lines(dlg.m_listReport)[1] == "7"; }));
  });
  ExpectNoReaderLeft();
}

// STOP sent during a stop adds nothing, and the reader that BEGIN then starts keeps running.
TEST_F(CommandsDuringAStop, StopsSentWhileBeginStopsTheReaderChangeNothing) {
  HangGuard guard(60000);
  TestDlg dlg;
  std::unique_ptr<ReaderLog> log;
  RunDialog(dlg, [&] {
    log = std::make_unique<ReaderLog>(dlg.m_listStatus);
    HWND hDlg = dlg.m_hWnd;
    HWND stop = Item(dlg, IDC_STOP);
    Clicker begins(hDlg, [](int clicks) { return clicks >= 30; });
    std::thread stops([hDlg, stop] {
      for (int i = 0; i < 200 && ::IsWindow(hDlg); ++i) {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutA(stop, BM_CLICK, 0, 0, SMTO_NORMAL, 100, &result);
      }
    });
    ASSERT_TRUE(WaitFor([&] { return begins.Clicks() >= 30; }, 40000));
    begins.Join();
    stops.join();
    // Whatever the STOPs did, at most one reader runs, and a last BEGIN starts one that
    // reads on.
    dlg.SendDlgItemMessage(IDC_BEGIN, BM_CLICK);
    ASSERT_TRUE(WaitFor([&] { return device_.WaitingReads() == 1 && ReaderLog::Starts() == ReaderLog::Ends() + 1; }));
    device_.QueueReport({5});
    EXPECT_TRUE(WaitFor([&] { return Lines(dlg.m_listReport).size() == 9 && Lines(dlg.m_listReport)[1] == "5"; }));
    EXPECT_EQ(ReaderLog::Starts(), ReaderLog::Ends() + 1);
  });
  ExpectNoReaderLeft();
}

}  // namespace
