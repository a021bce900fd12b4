// SPDX-License-Identifier: MIT
// The timer a source waits on: a timerfd of the monotonic clock, closed with the source.
#pragma once

#include <cstdint>

#include "link.h"

class Timer {
 public:
  // Without a timer the tool cannot keep time: it says why and ends with status 1.
  explicit Timer(Link& link);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  int fd() const { return fd_; }
  // Fires after `firstMicros`, then every `intervalMicros` (0: once); a `firstMicros` of 0
  // disarms it. Microseconds, as the schedule counts them: any time of it fits.
  void Set(int64_t firstMicros, int64_t intervalMicros = 0);
  // Takes the expirations that made fd() ready; false when there were none.
  bool Take();

 private:
  int fd_;
};
