// SPDX-License-Identifier: MIT
// The waits of handoff.h that go through the kernel.
#include "handoff.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace u32 {

int OnlyCpu() {
  thread_local unsigned calls = 0;
  thread_local int only = -1;
  if (calls++ % 1024 == 0) {
    cpu_set_t set;
    only = -1;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1) {
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) {
          only = cpu;
          break;
        }
    }
  }
  return only;
}

void FutexWait(std::atomic<uint32_t>* addr, uint32_t expected, int64_t timeoutNs) {
  timespec ts{timeoutNs / 1'000'000'000, timeoutNs % 1'000'000'000};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(addr), FUTEX_WAIT_PRIVATE, expected,
          timeoutNs < 0 ? nullptr : &ts, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* addr) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(addr), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void YieldGate::Yield() {
  const int64_t start = NowNs();
  sched_yield();
  const int64_t end = NowNs();
  const int64_t pause = pause_.load(std::memory_order_relaxed);
  if (end - start <= kLongYieldNs) {
    longInARow_.store(0, std::memory_order_relaxed);
    if (pause > kMinPauseNs) pause_.store(std::max(pause - pause / 64, kMinPauseNs), std::memory_order_relaxed);
    return;
  }
  // One long yield may be this program's own other work, or the host taking the CPU away
  // for a moment; two in a row tell of work that stays.
  if (longInARow_.fetch_add(1, std::memory_order_relaxed) + 1 < 2) return;
  longInARow_.store(0, std::memory_order_relaxed);
  closedUntil_.store(end + pause, std::memory_order_relaxed);
  pause_.store(std::min(2 * pause, kMaxPauseNs), std::memory_order_relaxed);
}

}  // namespace u32
