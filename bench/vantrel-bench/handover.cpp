// SPDX-License-Identifier: MIT
// The least a sent message can cost two threads that share one CPU: the sender gives the CPU
// to the window thread, which gives it back with the answer. Each hand-over is a system call
// and a switch between the threads, whatever the two do with them.
#include "bench.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace bench {

double HandOverRoundTripUs() {
  constexpr int kRounds = 20000;
  constexpr int kBatches = 5;
  std::vector<double> batches;
  for (int b = 0; b < kBatches; ++b) {
    std::atomic<int> turn{0};
    std::thread answerer([&] {
      for (int i = 0; i < kRounds; ++i) {
        while (turn.load(std::memory_order_acquire) != 1) sched_yield();
        turn.store(0, std::memory_order_release);
      }
    });
    const int64_t t0 = NowNs();
    for (int i = 0; i < kRounds; ++i) {
      turn.store(1, std::memory_order_release);
      while (turn.load(std::memory_order_acquire) != 0) sched_yield();
    }
    const int64_t t1 = NowNs();
    answerer.join();
    batches.push_back(static_cast<double>(t1 - t0) / 1e3 / kRounds);
  }
  std::nth_element(batches.begin(), batches.begin() + kBatches / 2, batches.end());
  return batches[kBatches / 2];
}

}  // namespace bench
