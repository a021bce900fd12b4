// SPDX-License-Identifier: MIT
// A list box's view takes what another thread sends the list in one run (between two of
// that thread's waits) as one change: a refresh never shows a report half listed, the
// screen reader's tree moves with the view, and the list itself answers exactly at every
// message. The view waits for the end of a run a thirtieth of a second at most.
#include "main_dialog.h"

#include <gtest/gtest.h>
#include <u32/layer.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A thread that sends on request: Run hands it a step and carries out its sends here until
// the step is done, with no event loop, so the views' own refresh timer stays out of the
// way of the ticks a test gives. It waits for its next step without kernel32, so only the
// waits a step makes itself end its run of sends.
class SendingThread {
 public:
  SendingThread() : thread_([this] { Loop(); }) {}
  ~SendingThread() {
    Run(nullptr);
    thread_.join();
  }

  void Run(std::function<void()> step) {
    int n;
    {
      std::lock_guard guard(mutex_);
      step_ = std::move(step);
      n = ++posted_;
    }
    wake_.notify_one();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // a hang guard
    while (finished_.load() != n && std::chrono::steady_clock::now() < deadline) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    EXPECT_EQ(finished_.load(), n) << "the sending thread hangs";
  }

 private:
  void Loop() {
    for (int seen = 0;;) {
      std::function<void()> step;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return posted_ > seen; });
        seen = posted_;
        step = std::move(step_);
      }
      if (step) step();
      finished_.store(seen);
      if (!step) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<void()> step_;
  int posted_ = 0;
  std::atomic<int> finished_{0};
  std::thread thread_;
};

Lines Report(char name, int n) {
  Lines out;
  for (int i = 0; i < n; ++i) out.push_back(name + std::to_string(i));
  return out;
}

class ListView : public MainDialogTest {
 protected:
  void SetUp() override {
    MainDialogTest::SetUp();
    if (HasFatalFailure()) return;
    u32::SetViewRefreshObserver([this](HWND h) {
      if (h == list) refreshes.push_back(u32::ViewLines(h));
    });
  }
  void TearDown() override {
    u32::SetViewRefreshObserver(nullptr);
    MainDialogTest::TearDown();
  }

  // Sending thread: sends one message and checks that the list answers exactly at once.
  void Send(UINT msg, const std::string& text = {}) {
    const LRESULT before = SendMessageA(list, LB_GETCOUNT, 0, 0);
    SendMessageA(list, msg, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (msg == LB_RESETCONTENT) {
      EXPECT_EQ(count, 0);
      return;
    }
    EXPECT_EQ(count, before + 1);
    char buf[64] = {};
    EXPECT_EQ(SendMessageA(list, LB_GETTEXT, count - 1, reinterpret_cast<LPARAM>(buf)),
              static_cast<LRESULT>(text.size()));
    EXPECT_EQ(buf, text);
  }
  void SendLines(const Lines& lines, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) Send(LB_ADDSTRING, lines[i]);
  }
  // A report as the reader sends one: empty the list, then one line per message.
  void SendReport(const Lines& lines) {
    Send(LB_RESETCONTENT);
    SendLines(lines, 0, lines.size());
  }
  // What a screen reader finds walking the list.
  Lines Walked() {
    Lines out;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(u32::WidgetOf(list));
    for (int i = 0; i < iface->childCount(); ++i) {
      QAccessibleInterface* row = iface->child(i);
      out.push_back(row ? row->text(QAccessible::Name).toStdString() : "<gone>");
    }
    return out;
  }
  Lines Shown() {
    Lines view = u32::ViewLines(list);
    EXPECT_EQ(Walked(), view) << "the screen reader's tree and the view differ";
    return view;
  }

  std::vector<Lines> refreshes;
};

// A burst is held back for a thirtieth of a second from its beginning, and may be shown as
// it stands after that. A test that holds a burst open for a step or two looks at the view
// inside the burst only while well within that time since before the burst began, so that
// a slow machine (a sanitizer, a busy host) never turns the rule's own deadline into a
// failure; a step that comes later is left out.
constexpr auto kSafelyHeld = std::chrono::milliseconds(1000 / 30 - 8);
bool StillHeld(std::chrono::steady_clock::time_point beforeBurst) {
  return std::chrono::steady_clock::now() - beforeBurst < kSafelyHeld;
}

// Every refresh falls somewhere in the next report's burst: after its emptying and k of
// its lines, with the view showing the last report already (clean) or still the one
// before it (dirty). It shows the last complete report until the burst has ended.
TEST_F(ListView, ARefreshInsideABurstShowsTheLastCompleteReport) {
  const int kLines = 9;
  const Lines before = Report('p', kLines), last = Report('q', kLines), next = Report('n', kLines);
  for (bool viewBehind : {false, true}) {
    for (int k = 0; k <= kLines; ++k) {
      SCOPED_TRACE("view behind: " + std::to_string(viewBehind) + ", lines sent: " + std::to_string(k));
      SendingThread reader;
      HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      reader.Run([&] {
        SendReport(before);
        WaitForSingleObject(stop, 0);
      });
      u32::RefreshDueViews();
      ASSERT_EQ(Shown(), before);
      reader.Run([&] {
        SendReport(last);
        WaitForSingleObject(stop, 0);
      });
      if (!viewBehind) {
        u32::RefreshDueViews();
        ASSERT_EQ(Shown(), last);
      }
      refreshes.clear();
      const auto beforeBurst = std::chrono::steady_clock::now();
      // While the hold lasts, a refresh shows the last report.
      auto expectHeld = [&] {
        if (!StillHeld(beforeBurst)) return;
        u32::RefreshDueViews();
        EXPECT_EQ(Shown(), last);
      };
      reader.Run([&] {
        Send(LB_RESETCONTENT);
        SendLines(next, 0, k);
      });
      expectHeld();
      reader.Run([&] { SendLines(next, k, kLines); });
      expectHeld();
      reader.Run([&] { WaitForSingleObject(stop, 0); });  // the reader goes back to its read
      u32::RefreshDueViews();
      EXPECT_EQ(Shown(), next);
      for (const Lines& seen : refreshes) EXPECT_TRUE(seen == last || seen == next) << "a report half listed";
      CloseHandle(stop);
    }
  }
}

// Whatever the thread waits in or reads ends its run; sends alone, however far apart, do not.
TEST_F(ListView, AnyWaitOrReadOfTheSenderEndsItsBurst) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  const std::vector<std::pair<const char*, std::function<void()>>> ends = {
      {"WaitForSingleObject", [&] { WaitForSingleObject(event, 0); }},
      {"WaitForMultipleObjects", [&] { WaitForMultipleObjects(1, &event, FALSE, 0); }},
      {"Sleep", [] { Sleep(0); }},
      {"ReadFile",
       [] {
         char b;
         DWORD n;
         ReadFile(nullptr, &b, 1, &n, nullptr);
       }},
  };
  SendingThread reader;
  for (const auto& [name, end] : ends) {
    SCOPED_TRACE(name);
    reader.Run([&] { SendReport(Report('a', 3)); });
    u32::FlushViews();
    const auto beforeBurst = std::chrono::steady_clock::now();
    reader.Run([&] {
      SendReport(Report('b', 3));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // not a wait of the program's
    });
    u32::RefreshDueViews();
    if (StillHeld(beforeBurst)) {
      EXPECT_EQ(Shown(), Report('a', 3));
    }
    reader.Run(end);
    u32::RefreshDueViews();
    EXPECT_EQ(Shown(), Report('b', 3));
  }
  CloseHandle(event);
}

// A burst left open, by a thread that runs on after its sends without waiting, or sends on
// and on (a stream of long reports with no wait between them), is held back a thirtieth of
// a second at most and then shown as it stands, at every tick after. (Only the lower limit
// of the hold is relied on: a slow machine may tick later.)
class OpenBurst : public ListView, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenBurst, IsShownAsItStandsAfterAThirtiethOfASecond) {
  SendingThread reader;
  reader.Run([&] {
    SendReport(Report('a', 9));
    Sleep(0);  // the run of this report ends here
  });
  u32::FlushViews();
  // The burst begins after `before` and has begun by `after`.
  const auto before = std::chrono::steady_clock::now();
  reader.Run([&] { SendReport(Report('b', 3)); });
  const auto after = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - after < std::chrono::milliseconds(40)) {
    u32::RefreshDueViews();
    if (std::chrono::steady_clock::now() - before < std::chrono::milliseconds(25)) {
      EXPECT_EQ(Shown(), Report('a', 9));
    }
  }
  u32::RefreshDueViews();
  EXPECT_EQ(Shown(), Report('b', 3));
  if (!GetParam()) return;
  reader.Run([&] { Send(LB_ADDSTRING, "b3"); });
  u32::RefreshDueViews();
  EXPECT_EQ(u32::ViewLines(list), Report('b', 4)) << "the next tick shows the next line at once";
}

INSTANTIATE_TEST_SUITE_P(Threads, OpenBurst, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "ThatSendsOn" : "ThatRunsOn");
});

// The same through the real timer: a thread that sends one endless burst of lines, while
// the window thread runs its event loop. The view keeps being refreshed (the limit is a
// hang guard only).
TEST_F(ListView, AnEndlessBurstIsRefreshedByTheTimer) {
  std::atomic<bool> stop{false}, ended{false};
  std::thread reader([&] {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (int i = 0; !stop.load(); ++i) {
      std::string line = std::to_string(i % 256);
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
      if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ended.store(true);
  });
  EXPECT_TRUE(u32::PumpUntil([&] { return refreshes.size() >= 5; }, 20000));
  stop.store(true);
  EXPECT_TRUE(u32::PumpUntil([&] { return ended.load(); }, 20000));
  reader.join();
  for (size_t i = 1; i < refreshes.size(); ++i) EXPECT_GT(refreshes[i].size(), refreshes[i - 1].size());
}

// A screen reader walking the list while reports of one length come in finds every row it
// counted, with a byte in it, at every refresh: the rows stay and only their text changes.
TEST_F(ListView, AWalkDuringAStreamOfReportsNeverMeetsARowThatIsGone) {
  std::vector<QAccessible::Event> heard;
  u32::SetAccessibleEventObserver([&](QAccessibleEvent* e) { heard.push_back(e->type()); });
  const int kLines = 9;
  std::atomic<bool> stop{false}, ended{false};
  std::atomic<int> reports{0};
  SendingThread first;
  first.Run([&] { SendReport(Report('x', kLines)); });
  u32::FlushViews();
  heard.clear();
  std::thread reader([&] {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (int r = 0; !stop.load(); ++r) {
      SendMessageA(list, LB_RESETCONTENT, 0, 0);
      for (int i = 0; i < kLines; ++i) {
        std::string line = std::to_string((r + i) % 256);
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        // The reader loses its CPU halfway through the report, as on a busy machine.
        if (i == kLines / 2) std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      reports.fetch_add(1);
      WaitForSingleObject(never, 1);  // the next report's read
    }
    CloseHandle(never);
    ended.store(true);
  });
  int walks = 0;
  u32::SetViewRefreshObserver([&](HWND) {
    Lines walked = Walked();
    EXPECT_EQ(walked.size(), static_cast<size_t>(kLines));
    for (const std::string& line : walked) EXPECT_TRUE(!line.empty() && std::isdigit(line[0])) << line;
    ++walks;
  });
  EXPECT_TRUE(u32::PumpUntil([&] { return walks >= 20 && reports.load() >= 100; }, 30000));
  stop.store(true);
  EXPECT_TRUE(u32::PumpUntil([&] { return ended.load(); }, 20000));
  reader.join();
  u32::SetAccessibleEventObserver(nullptr);
  for (QAccessible::Event e : heard) EXPECT_NE(e, QAccessible::ObjectDestroyed) << "a row went";
}

}  // namespace
