// SPDX-License-Identifier: MIT
#include "timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>

namespace {

timespec Of(int64_t micros) {
  return {static_cast<time_t>(micros / 1'000'000), static_cast<long>(micros % 1'000'000 * 1000)};
}

}  // namespace

Timer::Timer(Link& link) : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {
  if (fd_ < 0) {
    std::perror("vantrel-virtual-device: timerfd");
    link.End(1);
  }
}

Timer::~Timer() {
  if (fd_ >= 0) ::close(fd_);
}

void Timer::Set(int64_t firstMicros, int64_t intervalMicros) {
  const itimerspec its{Of(intervalMicros), Of(firstMicros)};
  timerfd_settime(fd_, 0, &its, nullptr);
}

bool Timer::Take() {
  uint64_t expirations = 0;
  return ::read(fd_, &expirations, sizeof expirations) > 0;
}
