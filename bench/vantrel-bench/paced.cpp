// SPDX-License-Identifier: MIT
// The paced device and the figures it yields.
#include "bench.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <thread>

namespace bench {

namespace {

double CpuMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// steady_clock is CLOCK_MONOTONIC, so the schedule and the time stamps share one clock.
void SleepUntil(int64_t ns) {
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

double Percentile(std::vector<int64_t>& v, double p) {
  if (v.empty()) return -1;
  size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
  return static_cast<double>(v[i]) / 1e3;
}

}  // namespace

double ProcessCpuMs() { return CpuMs(CLOCK_PROCESS_CPUTIME_ID); }
double ThreadCpuMs() { return CpuMs(CLOCK_THREAD_CPUTIME_ID); }

void Figures::Add(const std::string& key, double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  lines_.emplace_back(key, text);
}

const std::string* Figures::Find(const std::string& key) const {
  for (const auto& [k, v] : lines_)
    if (k == key) return &v;
  return nullptr;
}

void Figures::Print() const {
  for (const auto& [k, v] : lines_) std::printf("%s: %s\n", k.c_str(), v.c_str());
  std::fflush(stdout);
}

Figures Figures::Parse(const std::string& text) {
  Figures fig;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto colon = line.find(": ");
    if (colon != std::string::npos && colon > 0) fig.AddText(line.substr(0, colon), line.substr(colon + 2));
  }
  return fig;
}

Tracker::Tracker()
    : queued_(new std::atomic<int64_t>[kCapacity]), shown_(new std::atomic<int64_t>[kCapacity]) {
  Begin(0);
}

void Tracker::Begin(uint8_t run) {
  // No report of the coming run is queued yet, and one of an earlier run is ignored from
  // the moment the run number changes.
  for (uint32_t i = 0; i < kCapacity; ++i) {
    queued_[i].store(0, std::memory_order_relaxed);
    shown_[i].store(0, std::memory_order_relaxed);
  }
  run_.store(run, std::memory_order_release);
}

void PacedReport(uint8_t run, uint32_t seq, uint8_t* data) {
  data[0] = static_cast<uint8_t>(seq);
  data[1] = static_cast<uint8_t>(seq >> 8);
  data[2] = static_cast<uint8_t>(seq >> 16);
  data[3] = static_cast<uint8_t>(seq >> 24);
  data[4] = run;
  data[5] = 0xA5;
  data[6] = static_cast<uint8_t>(seq * 7);
}

bool DecodeListed(const unsigned* bytes, uint8_t* run, uint32_t* seq) {
  if (bytes[0] != 0 || bytes[6] != 0xA5) return false;
  *seq = bytes[1] | bytes[2] << 8 | bytes[3] << 16 | bytes[4] << 24;
  *run = static_cast<uint8_t>(bytes[5]);
  return bytes[7] == static_cast<uint8_t>(*seq * 7);
}

PacedResult RunPaced(hidsim::Device& device, Tracker& tracker, uint8_t run, double rate,
                     std::chrono::milliseconds warmup, std::chrono::milliseconds window,
                     uint64_t (*wakeups)(), std::chrono::milliseconds grace) {
  tracker.Begin(run);
  const double period = 1e9 / rate;
  const auto first = static_cast<uint32_t>(rate * static_cast<double>(warmup.count()) / 1e3);
  const auto last = std::min<uint32_t>(Tracker::kCapacity - 1,
                                       first + static_cast<uint32_t>(rate * static_cast<double>(window.count()) / 1e3));
  const int64_t base = NowNs() + 1000000;
  int64_t t0 = 0, t1 = 0;
  double cpu0 = 0, cpu1 = 0, self0 = 0, self1 = 0;
  int64_t lagMax = 0;
  uint64_t woken0 = 0, woken1 = 0;
  uint8_t data[kReportBytes - 1];
  for (uint32_t k = 0;; ++k) {
    const int64_t due = base + static_cast<int64_t>(period * k);
    SleepUntil(due);
    if (k == first) {
      t0 = NowNs();
      cpu0 = ProcessCpuMs();
      self0 = ThreadCpuMs();
      if (wakeups) woken0 = wakeups();
    }
    if (k == last) {
      t1 = NowNs();
      cpu1 = ProcessCpuMs();
      self1 = ThreadCpuMs();
      if (wakeups) woken1 = wakeups();
      break;
    }
    PacedReport(run, k, data);
    const int64_t now = NowNs();
    if (k >= first) lagMax = std::max(lagMax, now - due);
    tracker.Queued(k, now);
    device.QueueReport(std::vector<uint8_t>(data, data + sizeof data));
  }
  std::this_thread::sleep_for(grace);
  const int64_t judged = NowNs();

  PacedResult r;
  const double seconds = static_cast<double>(t1 - t0) / 1e9;
  // The device's own work (building and queueing each report, waking the reader) is this
  // thread's; everything else in the process is the viewer's.
  r.cpuMsPerS = ((cpu1 - cpu0) - (self1 - self0)) / seconds;
  uint64_t shown = 0;
  std::vector<int64_t> latencies;
  latencies.reserve(last - first);
  for (uint32_t k = 0; k < last; ++k) {
    const int64_t at = tracker.ShownAt(k);
    if (at >= t0 && at <= t1) ++shown;
    if (k >= first) latencies.push_back((at ? at : judged) - tracker.QueuedAt(k));
  }
  r.shownPerS = static_cast<double>(shown) / seconds;
  r.queued = last - first;
  if (wakeups && r.queued) r.wakeupsPerReport = static_cast<double>(woken1 - woken0) / static_cast<double>(r.queued);
  r.deviceLagMsMax = static_cast<double>(lagMax) / 1e6;
  r.windowStartNs = t0;
  r.windowEndNs = t1;
  r.latencyP50Us = Percentile(latencies, 0.50);
  r.latencyP99Us = Percentile(latencies, 0.99);
  return r;
}

void AddPaced(Figures& fig, int rate, const PacedResult& r) {
  const std::string at = "_at_" + std::to_string(rate);
  fig.Add("cpu_ms_per_s" + at, r.cpuMsPerS, 1);
  fig.Add("shown_per_s" + at, r.shownPerS);
  fig.Add("latency_p50_us" + at, r.latencyP50Us);
  fig.Add("latency_p99_us" + at, r.latencyP99Us);
  fig.Add("device_lag_ms_max" + at, r.deviceLagMsMax, 2);
  if (r.partialRefreshes >= 0) fig.Add("partial_refreshes" + at, r.partialRefreshes);
  if (r.wakeupsPerReport >= 0) fig.Add("wakeups_per_report" + at, r.wakeupsPerReport, 2);
}

}  // namespace bench
