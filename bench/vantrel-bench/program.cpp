// SPDX-License-Identifier: MIT
// The real program under the benchmark: CVantrelDlg runs modally on the UI thread, and a
// driver thread acts as the user and as the device. It queues clicks and the close request
// to the UI thread, as the window system would, swaps the simulated device between phases
// and times what follows. Also the saturated baseline: the same reader work with every list
// change through Qt's blocking queued invocation.
#include "StdAfx.h"
#include "Vantrel.h"
#include "VantrelDlg.h"

#include "bench.h"

#include <u32/layer.h>

#include <QApplication>
#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr auto kStreamTime = std::chrono::seconds(3);
constexpr auto kIdleTime = std::chrono::seconds(10);
constexpr DWORD kLongReportBytes = 512;

void Fill(uint64_t sequence, uint8_t* report, size_t length) {
  for (size_t i = 0; i < length; ++i) report[i] = static_cast<uint8_t>(sequence + i);
}

hidsim::Device AddOurs(DWORD reportBytes) {
  return hidsim::AddDevice({.vendor = 0x2702, .product = 0x1980,
                            .descriptor = hidsim::VendorDescriptor(static_cast<uint16_t>(reportBytes - 1))});
}

// --- the baseline: the obvious Qt way ----------------------------------------------------

class Model : public QObject {
 public:
  std::vector<std::string> lines;
};

double RunBaseline(const std::string& path) {
  Model model;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  std::atomic<bool> stop{false}, ended{false};
  std::atomic<uint64_t> reports{0};
  std::thread reader([&] {
    BYTE report[kReportBytes];
    char line[100];
    DWORD got;
    while (!stop.load()) {
      if (!ReadFile(h, report, kReportBytes, &got, nullptr)) continue;
      QMetaObject::invokeMethod(&model, [&model] { model.lines.clear(); }, Qt::BlockingQueuedConnection);
      for (DWORD i = 0; i < kReportBytes; ++i) {
        wsprintfA(line, "%d", report[i]);
        QMetaObject::invokeMethod(&model, [&model, text = std::string(line)] { model.lines.push_back(text); },
                                  Qt::BlockingQueuedConnection);
      }
      ++reports;
    }
    ended = true;
  });
  // Settle, then count over the stream time.
  u32::PumpUntil([] { return false; }, 200);
  uint64_t r0 = reports.load();
  auto t0 = Clock::now();
  u32::PumpUntil([&] { return Clock::now() - t0 >= kStreamTime; }, 60000);
  uint64_t r1 = reports.load();
  auto t1 = Clock::now();
  stop = true;
  u32::PumpUntil([&] { return ended.load(); }, 10000);
  reader.join();
  CloseHandle(h);
  return (r1 - r0) / std::chrono::duration<double>(t1 - t0).count();
}

// --- spies on the program's lists ------------------------------------------------------

std::atomic<Clock::rep> g_terminatedAt{0};
std::atomic<int> g_terminatedCount{0};
WNDPROC g_statusProc = nullptr;
WNDPROC g_reportProc = nullptr;

// The paced run in progress, if any; the report list tells it when a report is listed.
std::atomic<Tracker*> g_tracker{nullptr};
unsigned g_listed[kReportBytes];  // UI thread only
unsigned g_listedCount = 0;

// Sits in front of the status list's procedure and notes when "Terminated reading" arrives.
LRESULT CALLBACK StatusSpy(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == LB_ADDSTRING && lp && std::strcmp(reinterpret_cast<const char*>(lp), "Terminated reading") == 0) {
    g_terminatedAt = Clock::now().time_since_epoch().count();
    ++g_terminatedCount;
  }
  return CallWindowProcA(g_statusProc, h, msg, wp, lp);
}

// Sits in front of the report list's procedure: once a paced report's last line is in the
// list, its time is noted.
LRESULT CALLBACK ReportSpy(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == LB_RESETCONTENT) g_listedCount = 0;
  if (msg != LB_ADDSTRING || !lp) return CallWindowProcA(g_reportProc, h, msg, wp, lp);
  const unsigned index = g_listedCount++;
  if (index < kReportBytes)
    g_listed[index] = static_cast<unsigned>(std::strtoul(reinterpret_cast<const char*>(lp), nullptr, 10));
  LRESULT result = CallWindowProcA(g_reportProc, h, msg, wp, lp);
  Tracker* tracker = g_tracker.load(std::memory_order_acquire);
  uint8_t run;
  uint32_t seq;
  if (tracker && index == kReportBytes - 1 && DecodeListed(g_listed, &run, &seq)) tracker->Shown(run, seq, NowNs());
  return result;
}

// Refreshes of the report list's view that showed fewer lines than a report has (the list
// emptied, or filled only in part), by time; what the view shows is the user's, so this is
// what a user would catch on the screen.
std::mutex g_partialLock;
std::vector<int64_t> g_partialAt;

void NoteRefresh(HWND report, HWND h) {
  if (h != report || !g_tracker.load(std::memory_order_acquire)) return;
  if (u32::ViewLines(h).size() == kReportBytes) return;
  const int64_t now = NowNs();
  std::lock_guard guard(g_partialLock);
  g_partialAt.push_back(now);
}

double PartialRefreshes(int64_t from, int64_t to) {
  std::lock_guard guard(g_partialLock);
  return static_cast<double>(std::count_if(g_partialAt.begin(), g_partialAt.end(),
                                           [&](int64_t t) { return t >= from && t <= to; }));
}

Clock::time_point At(Clock::rep r) { return Clock::time_point(Clock::duration(r)); }

void OnUiThread(std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); }

// When the last queued click reached its button.
std::atomic<Clock::rep> g_clickDeliveredAt{0};

void QueueClick(QWidget* w) {
  OnUiThread([w] {
    g_clickDeliveredAt = Clock::now().time_since_epoch().count();
    QTest::mouseClick(w, Qt::LeftButton);
  });
}

template <typename Pred>
bool Await(Pred done, std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// The busy time (not idle, not waiting for I/O, not taken by the host) of the CPUs this
// process may use, in ms, from /proc/stat; -1 where it cannot be read.
double AllowedCpusBusyMs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (!f) return -1;
  const double msPerTick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  double busy = 0;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    int cpu;
    unsigned long long user, nice, sys, idle, iowait, irq, softirq;
    if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu", &cpu, &user, &nice, &sys, &idle, &iowait, &irq,
                    &softirq) == 8 &&
        cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set))
      busy += static_cast<double>(user + nice + sys + irq + softirq) * msPerTick;
  }
  std::fclose(f);
  return busy;
}

// One full-speed window: reports read per second, once the stream has settled; the
// hand-off's wake-ups per report over it; and how many CPUs' worth of other processes'
// work ran on this process's CPUs meanwhile. Under a two-CPU mask, that last one near 1
// means the second CPU was not free: the two threads then share one CPU, or each shares
// its own with that work.
struct FullSpeed {
  double reportsPerSecond = -1;
  double wakeupsPerReport = -1;
  double otherCpus = -1;
};

FullSpeed SaturatedRate(const hidsim::Device& device) {
  FullSpeed out;
  if (!Await([&] { return device.ReportsRead() > 200; }, std::chrono::milliseconds(20000))) return out;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const uint64_t w0 = u32::GetHandoffCounts().wakeups;
  const double busy0 = AllowedCpusBusyMs(), own0 = ProcessCpuMs();
  uint64_t r0 = device.ReportsRead();
  auto t0 = Clock::now();
  std::this_thread::sleep_for(kStreamTime);
  uint64_t r1 = device.ReportsRead();
  auto t1 = Clock::now();
  const double busy1 = AllowedCpusBusyMs(), own1 = ProcessCpuMs();
  const uint64_t w1 = u32::GetHandoffCounts().wakeups;
  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  out.reportsPerSecond = (r1 - r0) / seconds;
  if (r1 > r0) out.wakeupsPerReport = static_cast<double>(w1 - w0) / static_cast<double>(r1 - r0);
  if (busy0 >= 0 && busy1 >= 0) out.otherCpus = std::max(0.0, (busy1 - busy0) - (own1 - own0)) / (seconds * 1000.0);
  return out;
}

}  // namespace

Figures RunProgram(int argc, char** argv, Mode mode) {
  const bool oneCpu = mode == Mode::OneCpu;
  const bool loaded = mode == Mode::Loaded;
  Figures fig;
  if (!u32::InitApplication(argc, argv)) {
    std::fprintf(stderr, "vantrel-bench: Qt did not start (try QT_QPA_PLATFORM=offscreen)\n");
    return fig;
  }
  hidsim::Reset();
  double baseline = -1;
  if (!loaded) {
    // The baseline's device has another product id, so the program's search passes over it.
    hidsim::Device other = hidsim::AddDevice({.vendor = 0x2702, .product = 0x1981,
                                              .descriptor = hidsim::VendorDescriptor(kReportBytes - 1)});
    other.Generate(&Fill, kReportBytes - 1);
    baseline = RunBaseline(other.Path());
    other.Remove();
  }

  hidsim::Device device = AddOurs(kReportBytes);
  device.Generate(&Fill, kReportBytes - 1);

  double reportsPerSecond = -1, longReportsPerSecond = -1, idleCpuMs = -1, stopMs = -1, stopClickMs = -1,
         closeMs = -1, fullWakeupsPerReport = -1, fullOtherCpus = -1;
  bool listsOk = false;
  std::vector<std::pair<int, PacedResult>> paced;
  std::atomic<Clock::rep> modalEndedAt{0};
  Tracker tracker;
  CVantrelDlg dlg;
  std::thread driver;
  QTimer::singleShot(0, [&] {
    HWND hDlg = dlg.m_hWnd;
    HWND status = ::GetDlgItem(hDlg, IDC_LIST_STATUS);
    HWND report = ::GetDlgItem(hDlg, IDC_LIST_REPORT);
    g_statusProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StatusSpy)));
    g_reportProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(report, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReportSpy)));
    u32::SetViewRefreshObserver([report](HWND h) { NoteRefresh(report, h); });
    QWidget* begin = u32::WidgetOf(::GetDlgItem(hDlg, IDC_BEGIN));
    QWidget* stop = u32::WidgetOf(::GetDlgItem(hDlg, IDC_STOP));
    QWidget* top = u32::WidgetOf(hDlg);
    driver = std::thread([&, begin, stop, top, report] {
      // The device in use is replaced by a fresh one: BEGIN finds the new one (the old one
      // is gone from the search) and restarts the reader, and no report left queued on the
      // old one reaches the next phase.
      auto replace = [&](DWORD reportBytes) {
        device.Remove();
        device = AddOurs(reportBytes);
      };
      auto close = [&] {
        auto closing = Clock::now();
        OnUiThread([top] { top->close(); });
        if (Await([&] { return modalEndedAt.load() != 0; }, std::chrono::milliseconds(10000)))
          closeMs = Ms(At(modalEndedAt.load()) - closing);
      };
      auto pace = [&](int rate, std::chrono::milliseconds window) {
        replace(kReportBytes);
        QueueClick(begin);
        if (!device.AwaitWaitingReads(1, std::chrono::seconds(10))) return false;
        g_tracker.store(&tracker, std::memory_order_release);
        PacedResult r = RunPaced(device, tracker, static_cast<uint8_t>(paced.size() + 1), rate, kPacedWarmup, window,
                                 [] { return u32::GetHandoffCounts().wakeups; });
        g_tracker.store(nullptr, std::memory_order_release);
        r.partialRefreshes = PartialRefreshes(r.windowStartNs, r.windowEndNs);
        paced.emplace_back(rate, r);
        return true;
      };

      auto phases = [&] {
      if (loaded) {
        for (const PacedRate& p : kLoadedRates)
          if (!pace(p.rate, p.window)) return;
        return;
      }
      // Full speed: BEGIN, let the stream settle, count reports read (each one shown).
      QueueClick(begin);
      const FullSpeed full = SaturatedRate(device);
      reportsPerSecond = full.reportsPerSecond;
      fullWakeupsPerReport = full.wakeupsPerReport;
      fullOtherCpus = full.otherCpus;
      if (reportsPerSecond < 0) return;

      // STOP while streaming.
      auto clicked = Clock::now();
      QueueClick(stop);
      if (!Await([] { return g_terminatedCount.load() >= 1; }, std::chrono::milliseconds(10000))) return;
      stopMs = Ms(At(g_terminatedAt.load()) - clicked);
      stopClickMs = Ms(At(g_clickDeliveredAt.load()) - clicked);
      // The last report read is still shown whole.
      listsOk = ::SendMessageA(report, LB_GETCOUNT, 0, 0) == static_cast<LRESULT>(kReportBytes);

      if (oneCpu) {
        pace(1000, std::chrono::milliseconds(3000));
        return;
      }

      // Long reports at full speed: the same path, 512 lines a report.
      replace(kLongReportBytes);
      device.Generate(&Fill, kLongReportBytes - 1);
      QueueClick(begin);
      longReportsPerSecond = SaturatedRate(device).reportsPerSecond;

      for (const PacedRate& p : kPacedRates)
        if (!pace(p.rate, p.window)) return;

      // A silent device: the reader waits inside its read.
      replace(kReportBytes);
      QueueClick(begin);
      if (!device.AwaitWaitingReads(1, std::chrono::seconds(10))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      double cpu0 = ProcessCpuMs();
      auto i0 = Clock::now();
      std::this_thread::sleep_for(kIdleTime);
      double cpu1 = ProcessCpuMs();
      auto i1 = Clock::now();
      idleCpuMs = (cpu1 - cpu0) * (std::chrono::duration<double>(kIdleTime).count() /
                                   std::chrono::duration<double>(i1 - i0).count());
      };
      phases();
      // The close request, with the reader waiting on the silent device after a full run.
      // Also after a phase that did not finish, so that the run always ends.
      close();
    });
  });
  dlg.DoModal();
  modalEndedAt = Clock::now().time_since_epoch().count();
  if (driver.joinable()) driver.join();

  if (!loaded) {
    fig.Add("reports_per_second", reportsPerSecond);
    fig.Add("baseline_reports_per_second", baseline);
    fig.Add("speedup", baseline > 0 ? reportsPerSecond / baseline : 0.0, 2);
    fig.Add("wakeups_per_report_at_full_speed", fullWakeupsPerReport, 2);
    fig.Add("other_work_cpus_at_full_speed", fullOtherCpus, 2);
  }
  if (mode == Mode::Full) {
    fig.Add("idle_cpu_ms_per_10s", idleCpuMs, 1);
    fig.Add("stop_ms_streaming", stopMs, 2);
    fig.Add("stop_click_delivery_ms", stopClickMs, 2);
    fig.Add("close_ms_silent", closeMs, 2);
    fig.AddText("report_list_lines", listsOk ? "8" : "wrong");
    fig.Add("lines_per_second_512", longReportsPerSecond < 0 ? -1 : longReportsPerSecond * kLongReportBytes);
  }
  for (const auto& [rate, r] : paced) AddPaced(fig, rate, r);
  hidsim::Reset();
  u32::SetViewRefreshObserver(nullptr);
  u32::ShutdownApplication();
  const size_t rates = oneCpu ? 1u : loaded ? std::size(kLoadedRates) : std::size(kPacedRates);
  const bool complete = closeMs >= 0 && paced.size() == rates &&
                        (loaded || (reportsPerSecond > 0 && listsOk)) && (mode != Mode::Full || idleCpuMs >= 0);
  if (!complete) fig.AddText("error", "a phase did not finish");
  return fig;
}

}  // namespace bench
