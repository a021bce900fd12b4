// SPDX-License-Identifier: MIT
// The anchor: how a plain Qt viewer of the same device would be written, to hold the
// program's figures against. A QDialog with two list views; a reader thread reads the same
// simulated device through the same calls and hands each report to the UI thread with one
// queued invocation; the lists are refreshed at most every 16 ms, the same throttle the
// program's list boxes use. It runs in a process of its own with a bare QApplication, so
// nothing of our window layer is in its way.
#include "bench.h"

#include <windows.h>

#include <u32/layer.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QListView>
#include <QMetaObject>
#include <QStringListModel>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <thread>

namespace bench {

namespace {

class AnchorDialog : public QDialog {
 public:
  explicit AnchorDialog(Tracker& tracker) : tracker_(tracker) {
    setWindowTitle(QStringLiteral("Anchor"));
    auto* layout = new QHBoxLayout(this);
    auto* status = new QListView(this);
    status->setModel(&statusModel_);
    auto* report = new QListView(this);
    report->setModel(&reportModel_);
    layout->addWidget(status);
    layout->addWidget(report);
    refresh_.setSingleShot(true);
    refresh_.setInterval(16);
    connect(&refresh_, &QTimer::timeout, this, &AnchorDialog::Refresh);
  }

  // UI thread: the latest report replaces the one before; the view follows on the timer.
  void ShowReport(QStringList lines) {
    latest_ = std::move(lines);
    Schedule();
    if (latest_.size() != static_cast<qsizetype>(kReportBytes) || !tracking_.load(std::memory_order_acquire))
      return;
    unsigned bytes[kReportBytes];
    for (unsigned i = 0; i < kReportBytes; ++i) bytes[i] = latest_[i].toUInt();
    uint8_t run;
    uint32_t seq;
    if (DecodeListed(bytes, &run, &seq)) tracker_.Shown(run, seq, NowNs());
  }

  void AddStatus(const QString& line) {
    status_.append(line);
    Schedule();
  }

  void Track(bool on) { tracking_.store(on, std::memory_order_release); }

 private:
  void Schedule() {
    if (!refresh_.isActive()) refresh_.start();
  }
  void Refresh() {
    if (reportModel_.stringList() != latest_) reportModel_.setStringList(latest_);
    if (statusModel_.rowCount() != status_.size()) statusModel_.setStringList(status_);
  }

  Tracker& tracker_;
  std::atomic<bool> tracking_{false};
  QStringList latest_, status_;
  QStringListModel reportModel_, statusModel_;
  QTimer refresh_;
};

// One reading of the device, from opening it to the reader's end.
class Reader {
 public:
  Reader(AnchorDialog& dlg, const std::string& path) : dlg_(dlg) {
    h_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
    if (h_ != INVALID_HANDLE_VALUE) thread_ = std::thread([this] { Run(); });
  }
  ~Reader() {
    stop_ = true;
    // A cancel only reaches a read already waiting, so repeat it until the reader has seen
    // the stop.
    while (thread_.joinable() && !ended_) {
      CancelIoEx(h_, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (thread_.joinable()) thread_.join();
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  bool Started() const { return thread_.joinable(); }

 private:
  void Status(QString line) {
    QMetaObject::invokeMethod(&dlg_, [d = &dlg_, line = std::move(line)] { d->AddStatus(line); },
                              Qt::QueuedConnection);
  }
  void Run() {
    Status(QStringLiteral("Create Reading"));
    Status(QString::number(kReportBytes));
    BYTE report[kReportBytes];
    DWORD got = 0;
    while (!stop_) {
      if (!ReadFile(h_, report, kReportBytes, &got, nullptr)) continue;
      QStringList lines;
      lines.reserve(static_cast<qsizetype>(got));
      for (DWORD i = 0; i < got; ++i) lines.append(QString::number(report[i]));
      QMetaObject::invokeMethod(&dlg_, [d = &dlg_, lines = std::move(lines)]() mutable { d->ShowReport(std::move(lines)); },
                                Qt::QueuedConnection);
    }
    Status(QStringLiteral("Terminated reading"));
    ended_ = true;
  }

  AnchorDialog& dlg_;
  HANDLE h_ = INVALID_HANDLE_VALUE;
  std::atomic<bool> stop_{false}, ended_{false};
  std::thread thread_;
};

}  // namespace

Figures RunAnchor(int argc, char** argv, Mode mode) {
  Figures fig;
  // Started as the program's own is, so that without a display it says so and ends.
  std::unique_ptr<QApplication> owned(u32::NewQtApplication(argc, argv));
  QApplication& app = *owned;
  hidsim::Reset();
  Tracker tracker;
  AnchorDialog dlg(tracker);
  dlg.show();

  std::vector<PacedRate> rates(std::begin(kPacedRates), std::end(kPacedRates));
  if (mode == Mode::OneCpu) rates = {{1000, std::chrono::milliseconds(3000)}};
  if (mode == Mode::Loaded) rates.assign(std::begin(kLoadedRates), std::end(kLoadedRates));
  std::vector<std::pair<int, PacedResult>> results;
  std::thread pacer([&] {
    uint8_t run = 0;
    for (const PacedRate& p : rates) {
      // A fresh device for each rate, so that nothing left queued carries over.
      hidsim::Device device = hidsim::AddDevice({.vendor = 0x2702, .product = 0x1980,
                                                 .descriptor = hidsim::VendorDescriptor(kReportBytes - 1)});
      {
        Reader reader(dlg, device.Path());
        if (!reader.Started() || !device.AwaitWaitingReads(1, std::chrono::seconds(10))) break;
        dlg.Track(true);
        results.emplace_back(p.rate, RunPaced(device, tracker, ++run, p.rate, kPacedWarmup, p.window));
        dlg.Track(false);
      }
      device.Remove();
    }
    QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
  });
  app.exec();
  pacer.join();
  for (const auto& [rate, r] : results) AddPaced(fig, rate, r);
  if (results.size() != rates.size()) fig.AddText("error", "a phase did not finish");
  hidsim::Reset();
  return fig;
}

}  // namespace bench
