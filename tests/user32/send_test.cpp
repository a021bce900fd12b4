// SPDX-License-Identifier: MIT
// Messages sent from other threads: carried out by the window thread, in order, with their
// results; only where the window thread looks at its queue (never inside a kernel32 wait);
// failing, not hanging, when the window goes.
#include "main_dialog.h"

#include <gtest/gtest.h>
#include <u32/layer.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

class CrossThread : public MainDialogTest {
 protected:
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    int n = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
    char buf[64];
    for (int i = 0; i < n; ++i) {
      SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
      out.push_back(buf);
    }
    return out;
  }
  static void Join(std::thread& t, std::atomic<bool>& done) {
    EXPECT_TRUE(u32::PumpUntil([&] { return done.load(); }, 20000));
    t.join();
  }

};

TEST_F(CrossThread, ResultsComeBackInSendOrder) {
  constexpr int kCount = 3000;
  std::vector<LRESULT> results;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    char line[16];
    for (int i = 0; i < kCount; ++i) {
      wsprintfA(line, "%d", i);
      results.push_back(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line)));
      // The line is reused at once: the list must hold its own copy already.
      std::memset(line, 'x', sizeof line - 1);
    }
    results.push_back(SendMessageA(list, LB_GETCOUNT, 0, 0));
    done = true;
  });
  Join(worker, done);
  ASSERT_EQ(results.size(), static_cast<size_t>(kCount + 1));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(results[i], i);
  EXPECT_EQ(results.back(), kCount);
  auto lines = Lines();
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(lines[i], std::to_string(i));
}

TEST_F(CrossThread, SeveralSendersKeepTheirOwnOrder) {
  constexpr int kThreads = 4, kEach = 800;
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      char line[32];
      for (int i = 0; i < kEach; ++i) {
        wsprintfA(line, "%d:%d", t, i);
        SendDlgItemMessageA(dlg, 1010, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      }
      ++finished;
    });
  EXPECT_TRUE(u32::PumpUntil([&] { return finished == kThreads; }, 20000));
  for (auto& w : workers) w.join();
  auto lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& l : lines) {
    int t = l[0] - '0';
    ASSERT_EQ(std::stoi(l.substr(2)), next[t]++) << l;
  }
}

TEST_F(CrossThread, ReportsLikeTheReaderSendsThem) {
  std::atomic<bool> done{false};
  std::thread reader([&] {
    char line[8];
    for (int report = 0; report < 2000; ++report) {
      SendDlgItemMessageA(dlg, 1010, LB_RESETCONTENT, 0, 0);
      for (int b = 0; b < 8; ++b) {
        wsprintfA(line, "%d", (report + b) & 0xFF);
        SendDlgItemMessageA(dlg, 1010, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      }
    }
    done = true;
  });
  Join(reader, done);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 8u);
  for (int b = 0; b < 8; ++b) EXPECT_EQ(lines[b], std::to_string((1999 + b) & 0xFF));
}

// Waits for a thread the Win32 way: sends that arrive meanwhile are carried out.
DWORD WaitCarryingOutSends(HANDLE thread, DWORD timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, 50, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0 + 1) {
      MSG msg;
      EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE));
    } else if (r != WAIT_TIMEOUT || std::chrono::steady_clock::now() >= until) {
      return r;
    }
  }
}

struct SenderCtx {
  HWND list;
  int count;
  std::atomic<int> returned{0};
};

DWORD WINAPI SendLines(LPVOID p) {
  auto* c = static_cast<SenderCtx*>(p);
  for (int i = 0; i < c->count; ++i) {
    SendMessageA(c->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("line"));
    ++c->returned;
  }
  return 0;
}

// Windows never carries a sent message out inside WaitForSingleObject or
// WaitForMultipleObjects: a window thread that waits so for a sender waits in vain. The
// send stays queued until the thread looks at its queue.
TEST_F(CrossThread, KernelWaitsDoNotCarryOutSends) {
  SenderCtx ctx{list, 1};
  HANDLE thread = CreateThread(nullptr, 0, SendLines, &ctx, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 300), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(1, &thread, FALSE, 100), WAIT_TIMEOUT);
  EXPECT_EQ(ctx.returned, 0);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(ctx.returned, 1);
  CloseHandle(thread);
}

TEST_F(CrossThread, WindowThreadWaitingForASenderTheWin32WayCarriesItsSendsOut) {
  SenderCtx ctx{list, 500};
  HANDLE thread = CreateThread(nullptr, 0, SendLines, &ctx, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitCarryingOutSends(thread, 20000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 500);
}

// A sent message whose handler waits for another thread that sends too: the wait inside
// the handler carries those sends out, nested in the outer one.
HANDLE g_inner = nullptr;
HWND g_list = nullptr;
LRESULT CALLBACK WaitingHandler(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_USER + 3) return DefDlgProcA(h, m, w, l);
  static SenderCtx ctx{nullptr, 200};
  ctx.list = g_list;
  g_inner = CreateThread(nullptr, 0, SendLines, &ctx, 0, nullptr);
  DWORD r = WaitCarryingOutSends(g_inner, 20000);
  CloseHandle(g_inner);
  return r == WAIT_OBJECT_0 ? 7 : -1;
}

TEST_F(CrossThread, HandlerOfASentMessageMayWaitForAnotherSender) {
  g_list = list;
  SetWindowLongPtrA(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WaitingHandler));
  std::atomic<bool> done{false};
  LRESULT result = 0;
  std::thread outer([&] {
    result = SendMessageA(dlg, WM_USER + 3, 0, 0);
    done = true;
  });
  Join(outer, done);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 200);
}

// A reader as the program's: for each report it empties the list and sends one line per
// byte, keeping every answer; with `pauseEvery`, it sleeps a millisecond after every so many
// reports, as a device's pace makes it wait.
struct Stream {
  static constexpr int kBytes = 8;
  HWND list;
  int reports;
  int pauseEvery = 0;
  std::vector<LRESULT> results;
};

DWORD WINAPI SendStream(LPVOID p) {
  auto* s = static_cast<Stream*>(p);
  char line[16];
  for (int report = 0; report < s->reports; ++report) {
    SendMessageA(s->list, LB_RESETCONTENT, 0, 0);
    for (int b = 0; b < Stream::kBytes; ++b) {
      wsprintfA(line, "%d", report * Stream::kBytes + b);
      s->results.push_back(SendMessageA(s->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line)));
    }
    if (s->pauseEvery && report % s->pauseEvery == 0) Sleep(1);
  }
  return 0;
}

// Every line was answered with its place in its report.
void ExpectEveryAnswer(const Stream& s) {
  ASSERT_EQ(s.results.size(), static_cast<size_t>(s.reports * Stream::kBytes));
  for (size_t i = 0; i < s.results.size(); ++i) ASSERT_EQ(s.results[i], static_cast<LRESULT>(i % Stream::kBytes)) << i;
}

// The window thread and its sender confined to one CPU, so neither can spin while the
// other holds that CPU: the stream must still end, every message in order, whether the
// window thread runs its event loop or waits the Win32 way.
enum class OneCpuWait { EventLoop, MsgWait };

class OneCpu : public CrossThread, public ::testing::WithParamInterface<OneCpuWait> {
 protected:
  void SetUp() override {
    CrossThread::SetUp();
    ASSERT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    // Threads started from here on inherit the window thread's single CPU.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  }
  void TearDown() override {
    sched_setaffinity(0, sizeof saved_, &saved_);
    CrossThread::TearDown();
  }
  cpu_set_t saved_;
};

TEST_P(OneCpu, AStreamEndsWithEveryMessageInOrder) {
  Stream stream{list, 2000, 0, {}};
  HANDLE reader = CreateThread(nullptr, 0, SendStream, &stream, 0, nullptr);
  ASSERT_NE(reader, nullptr);
  if (GetParam() == OneCpuWait::EventLoop) {
    EXPECT_TRUE(u32::PumpUntil([&] { return WaitForSingleObject(reader, 0) == WAIT_OBJECT_0; }, 60000));
  } else {
    EXPECT_EQ(WaitCarryingOutSends(reader, 60000), WAIT_OBJECT_0);
  }
  ASSERT_EQ(WaitForSingleObject(reader, 0), WAIT_OBJECT_0);
  CloseHandle(reader);
  ExpectEveryAnswer(stream);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(Stream::kBytes));
  for (int b = 0; b < Stream::kBytes; ++b) EXPECT_EQ(lines[b], std::to_string((stream.reports - 1) * Stream::kBytes + b));
}

INSTANTIATE_TEST_SUITE_P(Waits, OneCpu, ::testing::Values(OneCpuWait::EventLoop, OneCpuWait::MsgWait),
                         [](const ::testing::TestParamInfo<OneCpuWait>& info) {
                           return std::string(info.param == OneCpuWait::EventLoop ? "EventLoop" : "MsgWait");
                         });

// A stream of reports while busy threads (plain loops, one per CPU the process may use)
// compete for every CPU, as a build beside the program does: a side that hands its CPU
// over, spins or sleeps must still reach the other, so the stream ends with every line
// listed in the order it was sent. On all CPUs and confined to one, with the window thread
// in its event loop or waiting the Win32 way.
enum class Placement { AllCpus, OneCpu };

std::vector<std::string> g_arrived;  // window thread only
WNDPROC g_listProc = nullptr;
LRESULT CALLBACK ArrivalSpy(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == LB_ADDSTRING && l) g_arrived.emplace_back(reinterpret_cast<const char*>(l));
  return CallWindowProcA(g_listProc, h, m, w, l);
}

class UnderLoad : public CrossThread, public ::testing::WithParamInterface<std::tuple<Placement, OneCpuWait>> {
 protected:
  void SetUp() override {
    CrossThread::SetUp();
    ASSERT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0);
    if (std::get<0>(GetParam()) == Placement::OneCpu) {
      cpu_set_t one;
      CPU_ZERO(&one);
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved_)) {
          CPU_SET(cpu, &one);
          break;
        }
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    cpu_set_t now;
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    for (int i = 0; i < CPU_COUNT(&now); ++i)
      busy_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    g_arrived.clear();
    g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ArrivalSpy)));
  }
  void TearDown() override {
    stop_ = true;
    for (auto& t : busy_) t.join();
    sched_setaffinity(0, sizeof saved_, &saved_);
    CrossThread::TearDown();
  }
  cpu_set_t saved_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> busy_;
};

TEST_P(UnderLoad, AStreamEndsWithEveryMessageInOrder) {
  // A device's pace, now and then: the window thread goes idle between reports.
  Stream stream{list, 400, 8, {}};
  HANDLE reader = CreateThread(nullptr, 0, SendStream, &stream, 0, nullptr);
  ASSERT_NE(reader, nullptr);
  // Hang guards only: with every CPU busy a stream may take far longer than on a quiet one.
  if (std::get<1>(GetParam()) == OneCpuWait::EventLoop) {
    EXPECT_TRUE(u32::PumpUntil([&] { return WaitForSingleObject(reader, 0) == WAIT_OBJECT_0; }, 120000));
  } else {
    EXPECT_EQ(WaitCarryingOutSends(reader, 120000), WAIT_OBJECT_0);
  }
  ASSERT_EQ(WaitForSingleObject(reader, 0), WAIT_OBJECT_0);
  CloseHandle(reader);
  ExpectEveryAnswer(stream);
  ASSERT_EQ(g_arrived.size(), static_cast<size_t>(stream.reports * Stream::kBytes));
  for (size_t i = 0; i < g_arrived.size(); ++i) ASSERT_EQ(g_arrived[i], std::to_string(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Busy, UnderLoad,
    ::testing::Combine(::testing::Values(Placement::AllCpus, Placement::OneCpu),
                       ::testing::Values(OneCpuWait::EventLoop, OneCpuWait::MsgWait)),
    [](const ::testing::TestParamInfo<std::tuple<Placement, OneCpuWait>>& info) {
      return std::string(std::get<0>(info.param) == Placement::AllCpus ? "AllCpus" : "OneCpu") +
             (std::get<1>(info.param) == OneCpuWait::EventLoop ? "EventLoop" : "MsgWait");
    });

// Nothing the hand-off goes through leaves it slow. The window thread stalls for a stretch
// of a stream (each message takes it longer than any spin, so every send sleeps for its
// answer), and afterwards a report costs as few wake-ups as before the stall: counted by
// the layer, not timed. The two threads run on CPUs of their own, where a report's burst
// is carried while both run and only its first message needs a wake-up.
std::atomic<int> g_stallUs{0};
WNDPROC g_stalledProc = nullptr;
LRESULT CALLBACK StallingList(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (const int us = g_stallUs.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::microseconds(us));
  return CallWindowProcA(g_stalledProc, h, m, w, l);
}

TEST_F(CrossThread, AStallLeavesNoSlowModeBehind) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
    if (CPU_ISSET(cpu, &saved)) cpus.push_back(cpu);
  if (cpus.size() < 2) GTEST_SKIP() << "needs two CPUs";
  auto confine = [](int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
  };
  ASSERT_TRUE(confine(cpus[0]));
  g_stalledProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StallingList)));

  // Before, during and after the stall, in batches of reports: the wake-ups of each batch.
  constexpr int kBatch = 25, kBefore = 8, kStalled = 4, kAfter = 8;
  constexpr int kReports = kBatch * (kBefore + kStalled + kAfter);
  std::vector<uint64_t> wakeups;  // at each batch's start, and at the end
  std::atomic<bool> done{false};
  std::thread reader([&] {
    confine(cpus[1]);
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    char line[16];
    for (int report = 0; report < kReports; ++report) {
      if (report % kBatch == 0) {
        wakeups.push_back(u32::GetHandoffCounts().wakeups);
        const int batch = report / kBatch;
        g_stallUs = batch >= kBefore && batch < kBefore + kStalled ? 300 : 0;
      }
      SendMessageA(list, LB_RESETCONTENT, 0, 0);
      for (int b = 0; b < 8; ++b) {
        wsprintfA(line, "%d", b);
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      }
      WaitForSingleObject(never, 0);  // the next report's read
    }
    wakeups.push_back(u32::GetHandoffCounts().wakeups);
    CloseHandle(never);
    done = true;
  });
  Join(reader, done);
  sched_setaffinity(0, sizeof saved, &saved);

  // The median batch of each stretch, in wake-ups a report.
  auto median = [&](int from, int count) {
    std::vector<double> perReport;
    for (int b = from; b < from + count; ++b) perReport.push_back(double(wakeups[b + 1] - wakeups[b]) / kBatch);
    std::nth_element(perReport.begin(), perReport.begin() + count / 2, perReport.end());
    return perReport[count / 2];
  };
  ASSERT_EQ(wakeups.size(), static_cast<size_t>(kBefore + kStalled + kAfter + 1));
  const double before = median(0, kBefore), stalled = median(kBefore, kStalled),
               after = median(kBefore + kStalled, kAfter);
  EXPECT_GE(stalled, 9) << "the stall shows: every message of a report waited asleep";
  EXPECT_LE(after, before + 1) << "before " << before << ", during " << stalled << ", after " << after;
  EXPECT_LE(after, stalled / 3) << "before " << before << ", during " << stalled << ", after " << after;
}

TEST_F(CrossThread, SendToADestroyedWindowFails) {
  HWND gone = list;
  DestroyWindow(dlg);
  LRESULT r = -1;
  DWORD error = 0;
  std::thread t([&] {
    r = SendMessageA(gone, LB_GETCOUNT, 0, 0);
    error = GetLastError();
  });
  t.join();
  EXPECT_EQ(r, 0);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(SendDlgItemMessageA(dlg, 1010, LB_GETCOUNT, 0, 0), 0);
}

// A reader thread asks for the same item of the same dialog over and over: each time it
// must reach the window that has that id now, and none once that window has gone.
TEST_F(CrossThread, ItemLookupsFromAnotherThreadFollowTheWindowsAsTheyAre) {
  HWND other = GetDlgItem(dlg, 1007);
  ASSERT_NE(other, nullptr);
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b"));

  std::atomic<int> step{0};  // the window thread's step done; the worker's is step + 1
  LRESULT counts[3] = {-1, -1, -1};
  DWORD lastError = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      while (step.load() != 2 * i) std::this_thread::yield();
      SetLastError(0);
      counts[i] = SendDlgItemMessageA(dlg, 1010, LB_GETCOUNT, 0, 0);
      lastError = GetLastError();
      step = 2 * i + 1;
    }
  });
  auto await = [&](int s) { EXPECT_TRUE(u32::PumpUntil([&] { return step.load() == s; }, 20000)); };
  await(1);
  // The two lists swap their ids.
  SetWindowLongPtrA(list, GWLP_ID, 1099);
  SetWindowLongPtrA(other, GWLP_ID, 1010);
  step = 2;
  await(3);
  DestroyWindow(other);
  step = 4;
  await(5);
  worker.join();
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(counts[2], 0);
  EXPECT_EQ(lastError, static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
}

TEST_F(CrossThread, WindowDestroyedWhileTheSenderWaitsFailsTheSend) {
  std::atomic<bool> sending{false}, done{false};
  LRESULT r = -1;
  std::thread t([&] {
    sending = true;
    r = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("late"));
    done = true;
  });
  while (!sending) std::this_thread::yield();
  // The window thread is busy (not pumping) while the send is queued, then destroys the
  // window before it gets to the send.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  DestroyWindow(dlg);
  Join(t, done);
  EXPECT_EQ(r, 0);
}

TEST_F(CrossThread, EventsStillRunWhileASenderStreams) {
  // A sender that never pauses must not keep the window thread from its other events: a
  // queued call has to get through while the stream lasts (it is what ends the stream).
  std::atomic<bool> stop{false}, done{false};
  std::atomic<long> sent{0};
  std::thread streamer([&] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop && std::chrono::steady_clock::now() < until) {
      SendMessageA(list, LB_RESETCONTENT, 0, 0);
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
      sent += 2;
    }
    done = true;
  });
  // A thousand sends show the stream is under way; the count is no measure of speed (under a
  // sanitizer on a busy machine ten thousand took longer than the guard).
  EXPECT_TRUE(u32::PumpUntil([&] { return sent > 1000; }, 20000));
  QMetaObject::invokeMethod(qApp, [&] { stop = true; }, Qt::QueuedConnection);
  Join(streamer, done);
  EXPECT_TRUE(stop);
}

TEST_F(CrossThread, PostedMessagesArriveLaterOnTheWindowThread) {
  static std::atomic<bool> onWindowThread{false};
  static std::atomic<int> seen{0};
  seen = 0;
  SetWindowLongPtrA(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m == WM_USER + 9) {
                        onWindowThread = u32::IsWindowThread();
                        seen += static_cast<int>(w);
                        return 0;
                      }
                      return DefDlgProcA(h, m, w, l);
                    }));
  std::thread t([&] { EXPECT_TRUE(PostMessageA(dlg, WM_USER + 9, 5, 0)); });
  t.join();
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(u32::PumpUntil([] { return seen == 5; }, 2000));
  EXPECT_TRUE(onWindowThread);
  HWND gone = dlg;
  DestroyWindow(dlg);
  EXPECT_FALSE(PostMessageA(gone, WM_USER + 9, 1, 0));
}

}  // namespace
