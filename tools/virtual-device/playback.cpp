// SPDX-License-Identifier: MIT
#include "playback.h"

#include <algorithm>
#include <cmath>

namespace recording {
namespace {

// Far beyond any replay, and far enough from the end of int64_t that adding a clock's
// reading to it cannot overflow.
constexpr int64_t kNever = int64_t{1} << 60;

}  // namespace

int64_t Schedule::NextAt() const {
  if (rate_) {
    if (*rate_ <= 0) return 0;
    const double at = static_cast<double>(cursor_.taken()) * 1e6 / *rate_;
    return at < static_cast<double>(kNever) ? std::llround(at) : kNever;
  }
  // E: times are at most 10^18 microseconds, and `start` is the earliest of them.
  return std::max(cursor_.Peek().micros - start_, last_);
}

Report Schedule::Take() {
  last_ = NextAt();
  return cursor_.Next();
}

void Playback::SetOpen(bool open, int64_t now) {
  if (open == open_) return;
  if (open_) played_ += now - openedAt_;
  openedAt_ = now;
  open_ = open;
}

int64_t Playback::Wait(int64_t now) const {
  if (!open_ || Finished()) return -1;
  const int64_t left = schedule_.NextAt() - Position(now);
  return left > 0 ? left : 0;
}

std::optional<Report> Playback::TakeDue(int64_t now) {
  if (Wait(now) != 0) return std::nullopt;
  return schedule_.Take();
}

}  // namespace recording
