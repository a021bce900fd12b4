// SPDX-License-Identifier: MIT
// What the parts of vantrel-bench share: clocks, the figures they print, and the paced
// device that sends reports on an absolute schedule and follows each one to the list.
#pragma once

#include <hidsim/hidsim.h>
#include <u32/layer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

constexpr unsigned kReportBytes = 8;  // InputReportByteLength: 7 data bytes and the ID byte

using u32::NowNs;
inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double ProcessCpuMs();
double ThreadCpuMs();

// `key: value` lines, in the order they were added.
class Figures {
 public:
  void Add(const std::string& key, double value, int decimals = 0);
  void AddText(const std::string& key, const std::string& text) { lines_.emplace_back(key, text); }
  const std::vector<std::pair<std::string, std::string>>& Lines() const { return lines_; }
  const std::string* Find(const std::string& key) const;
  void Print() const;
  // Reads what Print wrote (a child's output).
  static Figures Parse(const std::string& text);

 private:
  std::vector<std::pair<std::string, std::string>> lines_;
};

// The reports of one paced run, by sequence number: when the device queued each one and
// when its last line was in the report list. The sequence number and a run number travel
// in the report's own bytes, so a report left over from an earlier run is never counted.
class Tracker {
 public:
  static constexpr uint32_t kCapacity = 1 << 16;
  Tracker();

  void Begin(uint8_t run);
  uint8_t Run() const { return run_.load(std::memory_order_acquire); }
  void Queued(uint32_t seq, int64_t ns) {
    if (seq < kCapacity) queued_[seq].store(ns, std::memory_order_relaxed);
  }
  // Called by whoever owns the list, with the report's bytes as they were listed.
  void Shown(uint8_t run, uint32_t seq, int64_t ns) {
    if (run == Run() && seq < kCapacity && shown_[seq].load(std::memory_order_relaxed) == 0)
      shown_[seq].store(ns, std::memory_order_relaxed);
  }
  int64_t QueuedAt(uint32_t seq) const { return queued_[seq].load(std::memory_order_relaxed); }
  int64_t ShownAt(uint32_t seq) const { return shown_[seq].load(std::memory_order_relaxed); }

 private:
  std::atomic<uint8_t> run_{0};
  std::unique_ptr<std::atomic<int64_t>[]> queued_, shown_;
};

// The data bytes of a paced report (bus form, no report ID): the sequence number in bytes
// 0..3, the run in byte 4. ReadFile puts the report ID 0 in front, so in the listed lines
// they are lines 1..4 and 5.
void PacedReport(uint8_t run, uint32_t seq, uint8_t* data);
// Decodes the listed lines' byte values (all kReportBytes of them).
bool DecodeListed(const unsigned* bytes, uint8_t* run, uint32_t* seq);

struct PacedResult {
  double cpuMsPerS = -1;    // process CPU per second of wall time, the device's own excluded
  double shownPerS = -1;    // reports whose last line reached the list within the window, per s
  double latencyP50Us = -1;
  double latencyP99Us = -1;
  uint64_t queued = 0;      // reports the device queued within the window
  // How far behind its schedule the device fell at worst within the window: it shares the
  // CPUs with the viewer (and with whatever else runs), so a viewer that keeps them from it
  // shows up here, and so does a disturbed run.
  double deviceLagMsMax = -1;
  // The measured window, for figures that others count over it.
  int64_t windowStartNs = 0, windowEndNs = 0;
  // Refreshes of the report list's view within the window that showed a report only partly
  // listed; -1 where nobody counted them.
  double partialRefreshes = -1;
  // Wake-ups of the window layer's hand-off (u32::HandoffCounts) per report queued within
  // the window; -1 for the anchor, which has no such hand-off.
  double wakeupsPerReport = -1;
};

// Sends 8-byte reports from `device` at `rate` a second on an absolute schedule (one that
// falls behind sends what is due at once, as a device's queue fills) from the calling
// thread, for `warmup` and then the measured `window`, then waits `grace` for the last
// ones to be listed. A report not listed by then counts with the time it has waited so far.
// `wakeups`, when given, is read at the window's two ends for wakeupsPerReport.
PacedResult RunPaced(hidsim::Device& device, Tracker& tracker, uint8_t run, double rate,
                     std::chrono::milliseconds warmup, std::chrono::milliseconds window,
                     uint64_t (*wakeups)() = nullptr,
                     std::chrono::milliseconds grace = std::chrono::milliseconds(200));

// The paced rates measured, each with its window.
struct PacedRate {
  int rate;
  std::chrono::milliseconds window;
};
inline constexpr PacedRate kPacedRates[] = {
    {125, std::chrono::milliseconds(3000)},
    {1000, std::chrono::milliseconds(4000)},
    {8000, std::chrono::milliseconds(3000)},
};
inline constexpr auto kPacedWarmup = std::chrono::milliseconds(500);
// The same rates beside other work, in shorter windows to keep the whole run short.
inline constexpr PacedRate kLoadedRates[] = {
    {125, std::chrono::milliseconds(2000)},
    {1000, std::chrono::milliseconds(2000)},
    {8000, std::chrono::milliseconds(2000)},
};

void AddPaced(Figures& fig, int rate, const PacedResult& r);

// Two threads of this process handing its CPU back and forth with sched_yield: the time of
// one round trip, in microseconds (median of a few batches). Meant for a process confined
// to one CPU, where it is the least a sent message and its answer can cost.
double HandOverRoundTripUs();

// What a run measures: everything; on one CPU, the full-speed rate and 1,000 reports a
// second; beside other work, the paced rates only (kLoadedRates).
enum class Mode { Full, OneCpu, Loaded };

// The ways this program runs (main.cpp starts all but the program's full run as child
// processes).
Figures RunProgram(int argc, char** argv, Mode mode);  // the real dialog; the baseline
Figures RunAnchor(int argc, char** argv, Mode mode);   // the plain Qt viewer

}  // namespace bench
