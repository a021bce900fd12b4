// SPDX-License-Identifier: MIT
// How each side of a cross-thread send waits for the other; send.cpp holds the queue and
// calls nothing else to wait.
//
// One rule for every machine and every load, with nothing learnt: a side spins for the
// other only while the other runs on another CPU and a run of sends is open (the window
// thread also for a moment after a run, as long as a ready report's read takes), for a
// fixed time at most; then it sleeps on a futex that the other side's next step ends. So a
// report's burst of messages is carried while both threads run, the gaps between reports
// are slept through, and whatever happened before (a stall, a busy spell) changes nothing
// about the next wait. Two threads on one CPU never spin against each other: the spin ends
// as soon as the other is seen on the spinner's own CPU. No yield is used: with other work
// queued on the CPU a yield hands it to that work for a whole time slice.
#pragma once

#include <u32/layer.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace u32::handoff {

// A sender's spin for its answer: longer than a cross-CPU wake-up of the idle window
// thread, so a report's first message is usually answered before its sender sleeps.
inline constexpr int64_t kAnswerSpinNs = 100'000;
// The window thread's spin for the next message of an open run: far longer than a sender
// takes between two messages, and than a sender's own wake-up when it did sleep.
inline constexpr int64_t kNextSpinNs = 100'000;
// The window thread's spin for the next run once one has ended: as long as a reader with a
// report ready takes to read it and send again, far shorter than a device's gap.
inline constexpr int64_t kLingerNs = 15'000;
// The window thread's futex nap for the next send once its spin has ended: it spans a fast
// device's gap between reports, and is short enough that input, timers and painting never
// wait noticeably.
inline constexpr int64_t kNapNs = 2'000'000;
// How long one drain carries sends out before it lets the event loop run.
inline constexpr int64_t kDrainBudgetNs = 4'000'000;
// How often a spin looks where the two threads run (sched_getcpu is cheap, not free).
inline constexpr int kPausesPerLook = 64;

// The one CPU the calling thread may run on, or -1 when it may run on several. Looked up
// again now and then, as affinity can change while the program runs.
int OnlyCpu();

// The CPU the calling thread runs on now.
int ThisCpu();

// Whether a thread on `cpu` (or confined to `onlyCpu`) and the calling thread compete for
// one CPU, so that spinning for it would only keep it from running.
inline bool SharesCpu(int cpu, int onlyCpu) {
  const int mine = OnlyCpu();
  return (mine >= 0 && mine == onlyCpu) || cpu == ThisCpu();
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// The decisions. How long the window thread, its queue empty, spins for the next send
// (0: not at all) while its last sender runs on `senderCpu` (confined to `senderOnlyCpu`),
// and how long it then naps, `drainStartNs` being when its drain began (0: go idle).
inline int64_t NextSendSpinNs(bool runOpen, int senderCpu, int senderOnlyCpu) {
  if (SharesCpu(senderCpu, senderOnlyCpu)) return 0;
  return runOpen ? kNextSpinNs : kLingerNs;
}
inline int64_t NapNs(int64_t drainStartNs) {
  return std::max<int64_t>(0, std::min(kNapNs, drainStartNs + kDrainBudgetNs - NowNs()));
}
// Whether a sender spins for its answer (at most kAnswerSpinNs): while the window thread
// runs, or is being woken, on another CPU (it last ran on `rxCpu`, confined to `rxOnlyCpu`).
inline bool AnswerSpinPays(bool rxComing, int rxCpu, int rxOnlyCpu) { return rxComing && !SharesCpu(rxCpu, rxOnlyCpu); }

// Spins until done() holds, `limitNs` has passed, or sharesCpu() says the other side runs
// on this CPU. True when done() held.
template <typename Done, typename Shares>
bool Spin(int64_t limitNs, Done done, Shares sharesCpu) {
  const int64_t until = NowNs() + limitNs;
  for (;;) {
    for (int i = 0; i < kPausesPerLook; ++i) {
      if (done()) return true;
      CpuRelax();
    }
    if (NowNs() >= until || sharesCpu()) return done();
  }
}

// A private futex on a 32-bit word; a negative timeout waits without limit.
void FutexWait(std::atomic<uint32_t>* addr, uint32_t expected, int64_t timeoutNs = -1);
void FutexWake(std::atomic<uint32_t>* addr);

}  // namespace u32::handoff
