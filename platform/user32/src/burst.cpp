// SPDX-License-Identifier: MIT
// Runs of sends: the messages a thread sends between two of its waits. A thread that
// refills a list (empties it, then sends one line per message) does so in one run and then
// waits for something else, its next read or an event. That wait, or the thread's end,
// pushes the run's end into the send queue (EndSendRun), where the window thread takes it
// as the end of the change: the list views never show a list half filled, and the window
// thread stops waiting for the run's next message.
#include "internal.h"

#include <k32/layer.h>

#include <mutex>

namespace u32 {
namespace {

// Runs outlive their threads: a list may still hold the run of a thread that has ended.
// The window thread hands a run back here once it has taken its thread's last end, and the
// next thread gets it; nothing frees it.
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
    if (run) EndSendRun(run, true);
  }
};

thread_local ThreadRun t_run;

void OnWait() {
  ThreadRun& t = t_run;
  if (!t.sent) return;
  t.sent = false;
  EndSendRun(t.run, false);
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
  }
  t.sent = true;
  return t.run;
}

void ReleaseSendRun(SendRun* run) {
  std::lock_guard guard(pool().lock);
  pool().free.push_back(run);
}

CarryingOutRun::CarryingOutRun(SendRun* run) : outer_(g_carriedOut) { g_carriedOut = run; }
CarryingOutRun::~CarryingOutRun() { g_carriedOut = outer_; }

SendRun* CurrentSendRun() { return g_carriedOut; }

}  // namespace u32
