// SPDX-License-Identifier: MIT
// Runs of sends: the messages a thread sends between two of its waits. A thread that
// refills a list (empties it, then sends one line per message) does so in one run and then
// waits for something else, its next read or an event; the list views take the end of the
// run as the end of the change, so that they never show the list half filled.
#include "internal.h"

#include <k32/layer.h>

#include <mutex>

#include <pthread.h>
#include <time.h>

namespace u32 {
namespace {

// Runs outlive their threads: a list may still hold the run of a thread that has ended.
// A thread's run goes back here when it ends, ended one last time, and serves the next
// thread; nothing frees it.
struct RunPool {
  std::mutex lock;
  std::vector<SendRun*> free;
};

RunPool& pool() {
  static auto* p = new RunPool;
  return *p;
}

struct ThreadRun {
  SendRun* run = nullptr;
  bool sent = false;  // since the thread last waited
  ~ThreadRun() {
    if (!run) return;
    run->hasClock.store(false, std::memory_order_release);
    run->ended.fetch_add(1, std::memory_order_release);
    std::lock_guard guard(pool().lock);
    pool().free.push_back(run);
  }
};

thread_local ThreadRun t_run;

void OnWait() {
  ThreadRun& t = t_run;
  if (!t.sent) return;
  t.sent = false;
  t.run->ended.fetch_add(1, std::memory_order_release);
}

SendRun* g_carriedOut = nullptr;  // window thread only

}  // namespace

SendRun* ThisThreadSendRun() {
  ThreadRun& t = t_run;
  if (!t.run) {
    static std::once_flag observing;
    std::call_once(observing, [] { k32::SetWaitObserver(&OnWait); });
    {
      std::lock_guard guard(pool().lock);
      if (!pool().free.empty()) {
        t.run = pool().free.back();
        pool().free.pop_back();
      }
    }
    if (!t.run) t.run = new SendRun;
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
      t.run->cpuClock.store(clock, std::memory_order_relaxed);
      t.run->hasClock.store(true, std::memory_order_release);
    }
  }
  t.sent = true;
  return t.run;
}

CarryingOutRun::CarryingOutRun(SendRun* run) : outer_(g_carriedOut) { g_carriedOut = run; }
CarryingOutRun::~CarryingOutRun() { g_carriedOut = outer_; }

SendRun* CurrentSendRun() { return g_carriedOut; }

int64_t SendRunCpuNs(const SendRun* run) {
  if (!run->hasClock.load(std::memory_order_acquire)) return -1;
  timespec ts;
  if (clock_gettime(run->cpuClock.load(std::memory_order_relaxed), &ts) != 0) return -1;
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace u32
