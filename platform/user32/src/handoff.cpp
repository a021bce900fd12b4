// SPDX-License-Identifier: MIT
// The parts of handoff.h that ask the kernel.
#include "handoff.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace u32::handoff {

int OnlyCpu() {
  thread_local unsigned calls = 0;
  thread_local int only = -1;
  // True on a thread's first call and then once in 1024, so most calls cost no system call.
  if (calls++ % 1024 == 0) {
    cpu_set_t set;
    // Reset first, so a failed query or several allowed CPUs both give -1.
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

int ThisCpu() { return sched_getcpu(); }

void FutexWait(std::atomic<uint32_t>* addr, uint32_t expected, int64_t timeoutNs) {
  timespec ts{timeoutNs / 1'000'000'000, timeoutNs % 1'000'000'000};
  // The kernel sleeps only while the word still equals expected, so a change made just before the
  // call is not missed. It may also return early, so callers must check their condition again.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(addr), FUTEX_WAIT_PRIVATE, expected,
          timeoutNs < 0 ? nullptr : &ts, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* addr) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(addr), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace u32::handoff
