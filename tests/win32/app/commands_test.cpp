// SPDX-License-Identifier: MIT
// Commands that come while a reader is being stopped, sent from other threads as automation
// tools click: BM_CLICK with SendMessageTimeout. Stopping waits for the reader and carries
// out what is sent meanwhile, so these arrive in the middle of it. None may nest into the
// stop or be lost: one reader at a time, every reader that started ends with its
// "Terminated reading", and an end of the dialog ends it within 2 s of the last click.
#include "program.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace {

using namespace program;

// How many readers ran at once at most, going by their first and last lines in order.
int MostAtOnce(const Strings& status) {
  int running = 0, most = 0;
  for (const std::string& line : status) {
    if (line == "Create Reading") ++running;
    if (line == "Terminated reading") --running;
    most = std::max(most, running);
  }
  return most;
}

int Count(const Strings& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A thread that clicks BEGIN over and over with sent BM_CLICKs, each given up after a short
// time-out, until the dialog has gone or `until` says stop.
class Clicker {
 public:
  Clicker(HWND dialog, std::function<bool(int clicks)> until) : dialog_(dialog), until_(std::move(until)) {
    thread_ = CreateThread(nullptr, 0, &Clicker::Run, this, 0, nullptr);
  }
  ~Clicker() {
    Join();
    CloseHandle(thread_);
  }
  void Join() const { WaitForSingleObject(thread_, INFINITE); }
  int Clicks() const { return clicks_.load(); }
  DWORD LastClick() const { return lastClick_.load(); }

 private:
  static DWORD WINAPI Run(LPVOID self) {
    auto* c = static_cast<Clicker*>(self);
    HWND begin = GetDlgItem(c->dialog_, IDC_BEGIN);
    while (IsWindow(c->dialog_) && !c->until_(c->clicks_.load())) {
      DWORD_PTR result = 0;
      SendMessageTimeoutA(begin, BM_CLICK, 0, 0, SMTO_NORMAL, 100, &result);
      c->lastClick_.store(GetTickCount());
      ++c->clicks_;
    }
    return 0;
  }
  HWND dialog_;
  std::function<bool(int)> until_;
  std::atomic<int> clicks_{0};
  std::atomic<DWORD> lastClick_{0};
  HANDLE thread_;
};

// The driver starts as the dialog is made; the clicks begin once its controls are there
// and its modal loop answers, as a user sees it first.
bool Shown(HWND dialog) {
  for (int i = 0; i < 2000 && !GetDlgItem(dialog, IDC_BEGIN); ++i) Sleep(5);
  DWORD_PTR result = 0;
  return GetDlgItem(dialog, IDC_BEGIN) && SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result);
}

class Commands : public ProgramTest {
 protected:
  hidsim::Device device;
  void SetUp() override {
    ProgramTest::SetUp();
    device = hidsim::AddDevice(Ours());
    Watch(device);
  }
  // Once the program has ended: no reader is left, and the device is closed.
  void ExpectNoReaderLeft() const {
    const Log log = Snapshot();
    EXPECT_EQ(MostAtOnce(log.status), 1) << "two readers ran at once";
    EXPECT_EQ(Count(log.status, "Terminated reading"), Count(log.status, "Create Reading"))
        << "a reader did not end with its \"Terminated reading\"";
    Sleep(100);
    EXPECT_EQ(device.WaitingReads(), 0);
    EXPECT_EQ(device.OpenCount(), 0);
  }
};

// The ends of the dialog: the close request, and the OK and Cancel commands.
struct EndCase {
  const char* name;
  UINT message;
  WPARAM wParam;
};

class EndingWhileClicking : public Commands, public testing::WithParamInterface<EndCase> {};

TEST_P(EndingWhileClicking, EndsTheDialogWithinTwoSecondsOfTheLastClick) {
  const EndCase& c = GetParam();
  RunProgram([&](Driver& d) {
    ASSERT_TRUE(Shown(d.Dialog()));
    std::atomic<DWORD> posted{0};
    // Clicks go on for a while after the end was asked for, as a script's loop would.
    Clicker clicker(d.Dialog(), [&](int) {
      const DWORD at = posted.load();
      return at != 0 && GetTickCount() - at > 500;
    });
    ASSERT_TRUE(Driver::WaitFor(
        [&](const Log& log) { return clicker.Clicks() >= 20 && Count(log.status, "Create Reading") >= 3; }, 20000))
        << clicker.Clicks() << " clicks; status: " << testing::PrintToString(Snapshot().status);
    PostMessageA(d.Dialog(), c.message, c.wParam, 0);
    posted.store(GetTickCount() | 1);
    clicker.Join();
    // The end closes the device just before the dialog goes; under Wine, on a display with
    // no window manager, taking the window away then takes two seconds more. So the end is
    // timed by the device's last close, the dialog's going only bounded.
    const DWORD last = clicker.LastClick();
    DWORD lastOpen = last;
    while (IsWindow(d.Dialog()) && GetTickCount() - last < 10000) {
      if (device.OpenCount() != 0) lastOpen = GetTickCount();
      Sleep(2);
    }
    EXPECT_FALSE(IsWindow(d.Dialog())) << "the dialog did not end";
    EXPECT_LT(lastOpen - last, 2000u) << "the end came late";
  });
  ExpectNoReaderLeft();
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingWhileClicking,
                         testing::Values(EndCase{"CloseRequest", WM_CLOSE, 0},
                                         EndCase{"Cancel", WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
                                         EndCase{"Ok", WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Commands, TwoThreadsClickingBeginAtOnceLeaveOneReader) {
  RunProgram([&](Driver& d) {
    ASSERT_TRUE(Shown(d.Dialog()));
    {
      Clicker first(d.Dialog(), [](int clicks) { return clicks >= 40; });
      Clicker second(d.Dialog(), [](int clicks) { return clicks >= 40; });
    }
    // The last click's reader runs, alone, on the device's one pair of handles.
    ASSERT_TRUE(Driver::WaitFor([&](const Log& log) {
      return device.WaitingReads() == 1 &&
             Count(log.status, "Create Reading") == Count(log.status, "Terminated reading") + 1;
    })) << "status: " << testing::PrintToString(Snapshot().status);
    Driver::Idle(100);
    EXPECT_EQ(device.WaitingReads(), 1);
    EXPECT_EQ(device.OpenCount(), 2);
    device.QueueReport({7});
    EXPECT_TRUE(Driver::WaitFor([](const Log& log) { return log.report == ReportLines({7}, 8); }));
    EXPECT_EQ(MostAtOnce(Snapshot().status), 1);
  });
  ExpectNoReaderLeft();
}

}  // namespace
