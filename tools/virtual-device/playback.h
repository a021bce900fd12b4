// SPDX-License-Identifier: MIT
// When each report of a replay goes out, and the replay's clock.
#pragma once

#include <cstdint>
#include <optional>

#include "reports.h"

namespace recording {

// The lowest --rate other than 0: one report every 1000 s. Below it the times of a long
// recording would leave the range of the clock.
constexpr double kMinRate = 1e-3;
constexpr double kMaxRate = 1e6;

// When each report of `reports` goes out, in microseconds after the replay starts, taken
// in order. Without `rate` at its time in the recording, counted from `start`, so that a
// device of several keeps its place among the others (a time earlier than the one before is
// no gap); with it, `rate` reports a second from the first, or all at once for 0.
class Schedule {
 public:
  Schedule(const Reports& reports, std::optional<double> rate, int64_t start)
      : cursor_(reports), rate_(rate), start_(start) {}

  bool Done() const { return cursor_.AtEnd(); }
  // The time of the next report; only while !Done().
  int64_t NextAt() const;
  // The next report; the one after it comes next.
  Report Take();

 private:
  Reports::Cursor cursor_;
  std::optional<double> rate_;
  int64_t start_;
  int64_t last_ = 0;  // the time of the report taken last
};

// The clock of a replay: it runs only while the device's node is open, as a USB device's
// interrupt endpoint is polled only then, so no report goes out that no reader could get.
// Times are microseconds of any monotonic clock.
class Playback {
 public:
  explicit Playback(Schedule schedule) : schedule_(schedule) {}

  void SetOpen(bool open, int64_t now);
  // How long until the next report is due: 0 when it is, -1 while the clock stands or when
  // no report is left.
  int64_t Wait(int64_t now) const;
  // The report that is due, if one is; the next call gives the one after it.
  std::optional<Report> TakeDue(int64_t now);
  bool Finished() const { return schedule_.Done(); }

 private:
  int64_t Position(int64_t now) const { return played_ + (open_ ? now - openedAt_ : 0); }

  Schedule schedule_;
  bool open_ = false;
  int64_t openedAt_ = 0;
  int64_t played_ = 0;  // clock time gone by in earlier opens
};

}  // namespace recording
