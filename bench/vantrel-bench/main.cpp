// SPDX-License-Identifier: MIT
// vantrel-bench: how fast the real program shows reports, what a silent device costs, and
// how quickly STOP and the close request take effect.
//
//   QT_QPA_PLATFORM=offscreen build/bench/vantrel-bench/vantrel-bench
//
// The UI thread is the program's: CVantrelDlg runs modally on it. A driver thread acts as
// the user: it queues clicks and the close request to the UI thread, as the window system
// would, and times what follows. Figures (all from one run):
//   reports_per_second           reports read and shown (list emptied, 8 lines sent) per s
//   baseline_reports_per_second  the same reader work, each list change through
//                                QMetaObject::invokeMethod(Qt::BlockingQueuedConnection)
//   idle_cpu_ms_per_10s          process CPU over 10 s with the reader waiting on a silent
//                                device
//   stop_ms_streaming            STOP click queued -> "Terminated reading" in the status list,
//                                while reports stream at full speed
//   stop_click_delivery_ms       of that, the time until the queued click reached the button
//   close_ms_silent              close request queued -> end of the modal run, with the reader
//                                waiting on a silent device
#include "StdAfx.h"
#include "Vantrel.h"
#include "VantrelDlg.h"

#include <hidsim/hidsim.h>
#include <u32/layer.h>

#include <QApplication>
#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReportBytes = 8;  // InputReportByteLength: 7 data bytes and the ID byte
constexpr auto kStreamTime = std::chrono::seconds(3);
constexpr auto kIdleTime = std::chrono::seconds(10);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void Fill(uint64_t sequence, uint8_t* report, size_t length) {
  for (size_t i = 0; i < length; ++i) report[i] = static_cast<uint8_t>(sequence + i);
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

// --- the program -------------------------------------------------------------------------

std::atomic<Clock::rep> g_terminatedAt{0};
std::atomic<int> g_terminatedCount{0};
WNDPROC g_statusProc = nullptr;

// Sits in front of the status list's procedure and notes when "Terminated reading" arrives.
LRESULT CALLBACK StatusSpy(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == LB_ADDSTRING && lp && std::strcmp(reinterpret_cast<const char*>(lp), "Terminated reading") == 0) {
    g_terminatedAt = Clock::now().time_since_epoch().count();
    ++g_terminatedCount;
  }
  return CallWindowProcA(g_statusProc, h, msg, wp, lp);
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

struct Figures {
  double reportsPerSecond = 0;
  double idleCpuMs = -1;
  double stopMs = -1;
  double stopClickMs = -1;
  double closeMs = -1;
  bool listsOk = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (!u32::InitApplication(argc, argv)) {
    std::fprintf(stderr, "vantrel-bench: Qt did not start (try QT_QPA_PLATFORM=offscreen)\n");
    return 1;
  }
  hidsim::Reset();
  // The baseline's device has another product id, so the program's search passes over it.
  hidsim::Device other = hidsim::AddDevice({.vendor = 0x2702, .product = 0x1981,
                                            .descriptor = hidsim::VendorDescriptor(kReportBytes - 1)});
  hidsim::Device device = hidsim::AddDevice({.vendor = 0x2702, .product = 0x1980,
                                             .descriptor = hidsim::VendorDescriptor(kReportBytes - 1)});
  other.Generate(&Fill, kReportBytes - 1);
  device.Generate(&Fill, kReportBytes - 1);

  double baseline = RunBaseline(other.Path());
  other.Remove();

  Figures fig;
  std::atomic<Clock::rep> modalEndedAt{0};
  CVantrelDlg dlg;
  std::thread driver;
  QTimer::singleShot(0, [&] {
    HWND hDlg = dlg.m_hWnd;
    HWND status = ::GetDlgItem(hDlg, IDC_LIST_STATUS);
    HWND report = ::GetDlgItem(hDlg, IDC_LIST_REPORT);
    g_statusProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StatusSpy)));
    QWidget* begin = u32::WidgetOf(::GetDlgItem(hDlg, IDC_BEGIN));
    QWidget* stop = u32::WidgetOf(::GetDlgItem(hDlg, IDC_STOP));
    QWidget* top = u32::WidgetOf(hDlg);
    driver = std::thread([&, begin, stop, top, report] {
      // Full speed: BEGIN, let the stream settle, count reports read (each one shown).
      QueueClick(begin);
      if (!Await([&] { return device.ReportsRead() > 1000; }, std::chrono::milliseconds(10000))) return;
      uint64_t r0 = device.ReportsRead();
      auto t0 = Clock::now();
      std::this_thread::sleep_for(kStreamTime);
      uint64_t r1 = device.ReportsRead();
      auto t1 = Clock::now();
      fig.reportsPerSecond = (r1 - r0) / std::chrono::duration<double>(t1 - t0).count();

      // STOP while streaming.
      auto clicked = Clock::now();
      QueueClick(stop);
      if (!Await([] { return g_terminatedCount.load() >= 1; }, std::chrono::milliseconds(10000))) return;
      fig.stopMs = Ms(At(g_terminatedAt.load()) - clicked);
      fig.stopClickMs = Ms(At(g_clickDeliveredAt.load()) - clicked);
      // The last report read is still shown whole.
      fig.listsOk = ::SendMessageA(report, LB_GETCOUNT, 0, 0) == static_cast<LRESULT>(kReportBytes);

      // A silent device: the reader waits inside its read.
      device.Generate({}, 0);
      QueueClick(begin);
      if (!device.AwaitWaitingReads(1, std::chrono::seconds(10))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      double cpu0 = ProcessCpuMs();
      auto i0 = Clock::now();
      std::this_thread::sleep_for(kIdleTime);
      double cpu1 = ProcessCpuMs();
      auto i1 = Clock::now();
      fig.idleCpuMs = (cpu1 - cpu0) * (std::chrono::duration<double>(kIdleTime).count() /
                                       std::chrono::duration<double>(i1 - i0).count());

      // The close request with the reader still waiting.
      auto closing = Clock::now();
      OnUiThread([top] { top->close(); });
      if (!Await([&] { return modalEndedAt.load() != 0; }, std::chrono::milliseconds(10000))) return;
      fig.closeMs = Ms(At(modalEndedAt.load()) - closing);
    });
  });
  dlg.DoModal();
  modalEndedAt = Clock::now().time_since_epoch().count();
  if (driver.joinable()) driver.join();

  std::printf("reports_per_second: %.0f\n", fig.reportsPerSecond);
  std::printf("baseline_reports_per_second: %.0f\n", baseline);
  std::printf("speedup: %.1f\n", baseline > 0 ? fig.reportsPerSecond / baseline : 0.0);
  std::printf("idle_cpu_ms_per_10s: %.1f\n", fig.idleCpuMs);
  std::printf("stop_ms_streaming: %.2f\n", fig.stopMs);
  std::printf("stop_click_delivery_ms: %.2f\n", fig.stopClickMs);
  std::printf("close_ms_silent: %.2f\n", fig.closeMs);
  std::printf("report_list_lines: %s\n", fig.listsOk ? "8" : "wrong");
  std::fflush(stdout);
  hidsim::Reset();
  u32::ShutdownApplication();
  return fig.reportsPerSecond > 0 && fig.stopMs >= 0 && fig.closeMs >= 0 && fig.listsOk ? 0 : 1;
}
