// SPDX-License-Identifier: MIT
// How one side of a cross-thread send waits for the other (send.cpp holds the queue).
//
// A side waits actively (spins) only while that pays: the other runs on another CPU and
// usually answers within a spin's length, as learnt from the waits seen (Pace). Otherwise
// it gives its CPU up at once: with sched_yield when both share a CPU and nothing else
// wants that CPU (YieldGate), else in a futex sleep that the other side ends with a futex
// wake-up, the means this kernel serves fastest when its CPUs are busy.
#pragma once

#include <u32/layer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace u32 {

// The one CPU the calling thread may run on, or -1 when it may run on several. Looked up
// again now and then, as affinity can change while the program runs. Two threads confined
// to the same CPU cannot answer each other before one gives the CPU up; two confined to
// CPUs of their own can spin like any others.
int OnlyCpu();

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// A private futex on a 32-bit word; a negative timeout waits without limit.
void FutexWait(std::atomic<uint32_t>* addr, uint32_t expected, int64_t timeoutNs = -1);
void FutexWake(std::atomic<uint32_t>* addr);

// What one side has seen of the waits for the other: the share of them that ended within
// `limit`, and how long those took, both as running averages over the last dozen or so. An
// active wait pays when most waits are short; it then lasts about twice a short one. Shared
// senders update it without a lock: it is a guide, and a lost update costs nothing.
class Pace {
 public:
  constexpr Pace(int64_t limitNs, int64_t floorNs) : limit_(limitNs), floor_(floorNs), short_(limitNs / 4) {}

  void Note(int64_t ns) {
    const bool quick = ns <= limit_;
    const int64_t share = share_.load(std::memory_order_relaxed);
    share_.store(share + ((quick ? kOne : 0) - share) / 8, std::memory_order_relaxed);
    if (quick) {
      const int64_t avg = short_.load(std::memory_order_relaxed);
      short_.store(avg + (ns - avg) / 8, std::memory_order_relaxed);
    }
  }

  // How long to wait actively; 0 when most waits outlast the limit.
  int64_t Budget() const {
    if (share_.load(std::memory_order_relaxed) < kOne / 2) return 0;
    return std::clamp(2 * short_.load(std::memory_order_relaxed) + floor_, floor_, limit_);
  }

 private:
  static constexpr int64_t kOne = 1024;
  const int64_t limit_;
  const int64_t floor_;
  std::atomic<int64_t> share_{kOne};
  std::atomic<int64_t> short_;
};

// Whether handing a shared CPU to the other side with sched_yield pays. It does while the
// two sides are alone on that CPU: the yield switches straight to the other and back, the
// cheapest hand-over there is. With other work queued on the CPU, the kernel runs that work
// first, for a whole time slice of milliseconds: a burst of nine round trips took 27 ms
// there under one busy process per CPU, against 0.2 ms through futex sleeps and wake-ups.
// Two yields in a row that took that long tell of such work, and yields are then left off
// for a while, twice as long each time it happens again; quick yields bring the pause back
// down.
class YieldGate {
 public:
  bool Open() const { return NowNs() >= closedUntil_.load(std::memory_order_relaxed); }
  void Yield();

 private:
  static constexpr int64_t kLongYieldNs = 1'000'000;
  static constexpr int64_t kMinPauseNs = 1'000'000'000;
  static constexpr int64_t kMaxPauseNs = 16'000'000'000;
  std::atomic<int64_t> closedUntil_{0};
  std::atomic<int64_t> pause_{kMinPauseNs};
  std::atomic<int> longInARow_{0};
};

}  // namespace u32
