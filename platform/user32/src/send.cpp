// SPDX-License-Identifier: MIT
// SendMessage across threads: the path every report takes (one sent message per byte).
//
// A sender pushes a record that lives on its own stack onto the window thread's queue,
// wakes that thread if it is idle, and waits for the record's state to change. As on
// Windows, the window thread carries sends out only where it looks at its queue: from its
// Qt event loop (the modal loops), in PeekMessage and GetMessage, and after
// MsgWaitForMultipleObjects has told it of them; never inside WaitForSingleObject.
//
// Each side waits for the other in the cheapest way that works (handoff.h): it spins only
// while the other runs on another CPU and usually answers within a spin's length; when
// both share one CPU it yields that CPU to the other, unless other work waits for that CPU,
// which a yield would hand it to; otherwise it sleeps on a futex. "Usually" is learnt from
// the waits seen, so a steady stream costs no system call per message, while a paced
// device's long gaps between reports cost no spin. Once woken, the window thread stays in
// its drain for the whole of a report's burst: when its queue runs empty it waits for the
// next send in the same ways and then naps on a futex that the next sender wakes
// (cheaper than a Qt event) if sends tend to come that soon; on a busy machine, where a nap
// would put it back on the sender's CPU, it spins through the short gaps of a fast stream
// instead. A drain pass yields after a few milliseconds and re-arms itself, so input,
// timers and painting still run while a stream lasts.
#include "handoff.h"
#include "internal.h"

#include <u32/layer.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include <sched.h>

namespace u32 {
namespace {

constexpr auto kDrainBudget = std::chrono::milliseconds(4);

// How each side waits is handoff.h's; a paced device's reports, whose gaps are long, cost
// no spin between reports.
//
// The longest spin a sender makes for an answer while the window thread drains, and while
// a wake-up of it is on its way.
constexpr int64_t kHotSpinNs = 50'000;
constexpr int64_t kColdSpinNs = 30'000;
// The longest the window thread spins for the next send, and the longest it naps on a
// futex for it before it goes back to its event loop, where only a Qt event (dearer than a
// futex wake-up, and slower to arrive when the CPUs are busy) reaches it. A nap spans the
// gap between two reports at 1,000 a second; the drain's budget still sends the thread back
// to its event loop every few milliseconds.
constexpr int64_t kLingerNs = 10'000;
constexpr int64_t kNapNs = 2'000'000;
// How often a side yields its CPU to the other before it sleeps.
constexpr int kMaxYields = 4;
// The shortest nap of a window thread that shares its CPU with the sender and may not
// yield it: the sender runs only once this thread sleeps.
constexpr int64_t kSharedNapNs = 50'000;
// The longest gap between a sender's runs of sends (a device's reports) that the window
// thread spins through on a busy machine rather than napping (see WaitForNextSend).
constexpr int64_t kStayNs = 150'000;

// kAbandoned: a sender with a time-out gave up waiting; the record is then the window
// thread's, which frees it. A message it had not yet begun to carry out is withdrawn, as
// if never sent; one it had begun runs to its end, its answer thrown away.
enum : uint32_t { kPending = 0, kDone = 1, kFailed = 2, kSleeping = 4, kAbandoned = 8 };

// What the window thread is doing, as senders see it.
enum : uint32_t {
  kRxIdle = 0,      // elsewhere: a sender must wake it (see `awake`)
  kRxDraining = 1,  // carrying sends out; it answers soon
  kRxNapping = 2,   // in a futex sleep on rxState, waiting for the next send
};

// On a cache line of its own, so that the window thread's reads and writes of it do not
// meet the sender's other stack data.
struct alignas(64) SendRecord {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT result = 0;
  SendRecord* next = nullptr;
  int64_t pushedNs = 0;
  int senderOnlyCpu = -1;  // the one CPU the sender may run on, if so (OnlyCpu)
  SendRun* run = nullptr;  // the sender's run of sends, for the list views
  // The sender's CPU, kept up to date while it spins (the kernel may move it meanwhile).
  std::atomic<int> cpu{-1};
  std::atomic<uint32_t> state{kPending};
};

// GetHandoffCounts; relaxed, as nothing is ordered by them.
std::atomic<uint64_t> g_messages{0};
std::atomic<uint64_t> g_wakeups{0};
void CountWakeup() { g_wakeups.fetch_add(1, std::memory_order_relaxed); }

// The record may vanish as soon as its state changes (the sender returns), so nothing
// touches it afterwards but the futex wake-up, which tolerates a stale address. True when
// the sender was asleep.
bool Complete(SendRecord* r, LRESULT result, uint32_t how) {
  r->result = result;
  const uint32_t before = r->state.exchange(how, std::memory_order_acq_rel);
  if (before == kAbandoned) {
    delete r;
    return false;
  }
  if (before != kSleeping) return false;
  CountWakeup();
  FutexWake(&r->state);
  return true;
}

class PumpTarget;


// Laid out by who writes what how often: each send writes `head` and the window thread the
// state beside it, which senders read right after their push, so those share a cache line;
// what is read on every send but changes rarely has a line of its own; the groups that one
// side alone writes often have theirs too.
struct MessageThread {
  alignas(64) std::atomic<SendRecord*> head{nullptr};  // pushed by senders, newest first
  // A drain runs or a wake-up is on its way; clear while the thread does anything else, so
  // a sender must wake it.
  std::atomic<bool> awake{false};
  std::atomic<uint32_t> rxState{kRxIdle};
  std::atomic<int> rxCpu{-1};  // where the window thread last drained
  std::atomic<int> rxOnlyCpu{-1};  // the one CPU the window thread may run on, if so

  alignas(64) std::atomic<bool> closed{true};
  // One wake-up event at most waits in Qt's queue: each one drains for up to a whole
  // budget, so a pile of them would starve the clicks queued behind them.
  std::atomic<bool> eventPending{false};
  // Events are made on the sending thread and handed over through Qt's queue, whose locks
  // the thread sanitizer cannot see: this counter carries the hand-over in plain sight.
  std::atomic<uint64_t> handoff{0};
  DWORD threadId = 0;

  // The wake-up target; set and cleared under wakeLock, used only for idle wake-ups.
  std::mutex wakeLock;
  PumpTarget* target = nullptr;

  // Senders: how long answers took while the window thread drained, and after it had to
  // be woken.
  alignas(64) Pace hotAnswers{kHotSpinNs, 4'000};
  Pace coldAnswers{kColdSpinNs, 5'000};
  // Whether yielding a shared CPU to the other side pays (both sides use it).
  YieldGate yieldGate;
  // Set by a sender that yielded for its answer once it has it, cleared as the window
  // thread answers: a window thread that yields for the next send and then finds this set
  // knows the sender has had the CPU and gone elsewhere (back to its read, say).
  std::atomic<bool> senderBack{false};
  // Window thread only: records taken from `head`, oldest first, and whether the thread
  // has been told of all of them (MsgWaitForMultipleObjects, GetQueueStatus), so that they
  // no longer count as new input.
  alignas(64) SendRecord* fifo = nullptr;
  SendRecord* fifoTail = nullptr;
  bool fifoNoticed = false;
  // Window thread only: the gaps between the queue running empty and the next send, for
  // the spin that waits for it and, of the gaps the spin did not cover, for the nap.
  Pace gaps{kLingerNs, 2'000};
  Pace longGaps{kNapNs, 20'000};
  Pace wakeGaps{kNapNs, 20'000};
  // Of those, the gaps between one run of sends ending (its thread went back to a wait, as
  // a reader to its next read) and the next beginning: the gaps between a device's reports.
  Pace runGaps{kStayNs, 20'000};
  int64_t emptySinceNs = 0;  // when the queue last ran empty, 0 once the next send came
  bool emptyAfterWake = false;  // ... right after its sender had been woken
  // When the spin or the yields for that send gave up, 0 while they still ran: only a send
  // that came later tells the nap anything.
  int64_t activeWaitEndNs = 0;
  int lastSenderCpu = -1;
  int lastSenderOnlyCpu = -1;
  // The run of sends the last message carried out belonged to, and how many runs its thread
  // had ended then: a next send from the same run, not yet ended, continues it.
  const SendRun* lastRun = nullptr;
  uint64_t lastRunEnded = 0;
  bool lastSenderSlept = false;
};

// Constant-initialised, so the hot paths reach it without a guard.
constinit MessageThread g_messageThread;

inline MessageThread& SendQueue() { return g_messageThread; }

thread_local bool t_windowThread = false;

QEvent::Type WakeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void Drain();

class PumpTarget : public QObject {
 public:
  bool event(QEvent* e) override {
    SendQueue().handoff.load(std::memory_order_acquire);
    if (e->type() == WakeEventType()) {
      SendQueue().eventPending.store(false, std::memory_order_seq_cst);
      Drain();
      return true;
    }
    return QObject::event(e);
  }
};

void Wake() {
  auto& m = SendQueue();
  {
    std::lock_guard guard(m.wakeLock);
    if (m.target && !m.eventPending.exchange(true, std::memory_order_seq_cst)) {
      auto* e = new QEvent(WakeEventType());
      m.handoff.fetch_add(1, std::memory_order_release);
      QCoreApplication::postEvent(m.target, e);
    }
  }
  // The thread may instead be blocked in MsgWaitForMultipleObjects, waiting for sends.
  NotifyInput(QS_SENDMESSAGE);
}

// Moves what senders pushed to the end of the window thread's FIFO, restoring send order.
bool Grab() {
  auto& m = SendQueue();
  SendRecord* list = m.head.exchange(nullptr, std::memory_order_seq_cst);
  if (!list) return false;
  if (m.emptySinceNs) {
    SendRecord* oldest = list;
    while (oldest->next) oldest = oldest->next;
    const int64_t gap = oldest->pushedNs - m.emptySinceNs;
    if (gap > 0) {
      m.gaps.Note(gap);
      // A send that the spin or the yields caught would have come without a nap as well.
      // On a shared CPU each send comes while this thread yields, a few microseconds after
      // the last: taken for the nap, those would make the thread nap after every burst for
      // a next send that comes only with the device's next report.
      if (m.activeWaitEndNs && oldest->pushedNs > m.activeWaitEndNs)
        (m.emptyAfterWake ? m.wakeGaps : m.longGaps).Note(gap);
      if (oldest->run != m.lastRun || oldest->run->ended.load(std::memory_order_relaxed) != m.lastRunEnded)
        m.runGaps.Note(gap);
    }
    m.emptySinceNs = 0;
    m.activeWaitEndNs = 0;
  }
  SendRecord* reversed = nullptr;
  SendRecord* tail = list;
  while (list) {
    SendRecord* next = list->next;
    list->next = reversed;
    reversed = list;
    list = next;
  }
  if (m.fifoTail)
    m.fifoTail->next = reversed;
  else
    m.fifo = reversed;
  m.fifoTail = tail;
  m.fifoNoticed = false;
  return true;
}

SendRecord* PopLocal() {
  auto& m = SendQueue();
  SendRecord* r = m.fifo;
  if (r) {
    m.fifo = r->next;
    if (!m.fifo) {
      m.fifoTail = nullptr;
      m.fifoNoticed = false;
    }
  }
  return r;
}

bool HeadEmpty() { return !SendQueue().head.load(std::memory_order_relaxed); }

// Tells senders whether the window thread is confined to one CPU, and to which.
int NoteRxAffinity() {
  const int only = OnlyCpu();
  auto& m = SendQueue();
  if (m.rxOnlyCpu.load(std::memory_order_relaxed) != only) m.rxOnlyCpu.store(only, std::memory_order_relaxed);
  return only;
}

// The queue has run empty. Waits a little for the next send where that is cheaper than
// being woken from the event loop: by yielding to a sender on this CPU, spinning for one
// running on another, or napping on a futex that the next sender wakes. True when a send
// has come. `start` is the time the queue was found empty.
bool WaitForNextSend(int64_t start) {
  auto& m = SendQueue();
  m.emptySinceNs = start;
  m.activeWaitEndNs = 0;
  m.emptyAfterWake = m.lastSenderSlept;
  const int me = sched_getcpu();
  if (m.rxCpu.load(std::memory_order_relaxed) != me) m.rxCpu.store(me, std::memory_order_relaxed);
  const int only = NoteRxAffinity();
  bool mustSleep = false;
  const bool shared = m.lastSenderCpu == me || (only >= 0 && m.lastSenderOnlyCpu == only);
  // On a busy machine (yields there hand the CPU to other work: YieldGate) this kernel
  // wakes a sleeping thread on its waker's CPU, so a nap puts this thread back on the
  // sender's CPU, where each of a report's messages costs two switches and each switch may
  // wait behind that other work. A thread that stays runnable is not placed anew: while the
  // sender runs on another CPU and its reports come closer together than kStayNs, this
  // thread spins through the gap, and the next report's messages cost no switch at all.
  // The sender sees it draining and spins for its answers as usual.
  if (!shared && !m.yieldGate.Open()) {
    if (const int64_t stay = m.runGaps.Budget()) {
      const int64_t until = start + stay;
      int64_t now = start;
      for (int n = 1; HeadEmpty() && now < until; ++n) {
        for (int i = 0; i < 32 && HeadEmpty(); ++i) CpuRelax();
        now = NowNs();
        // The kernel may move a running thread too, and a sender spins for its answer
        // only while this thread is on another CPU than its own.
        if (n % 16 == 0) {
          const int cpu = sched_getcpu();
          if (m.rxCpu.load(std::memory_order_relaxed) != cpu) m.rxCpu.store(cpu, std::memory_order_relaxed);
        }
      }
      if (!HeadEmpty()) return true;
    }
  }
  if (shared) {
    // The sender cannot run while we hold its CPU: hand the CPU over, by a yield where
    // that pays, else by sleeping.
    // Once it has had the CPU without sending, it is doing something else: stop.
    if (m.yieldGate.Open()) {
      for (int i = 0; i < kMaxYields && HeadEmpty(); ++i) {
        m.yieldGate.Yield();
        if (m.senderBack.load(std::memory_order_relaxed)) break;
      }
    } else {
      mustSleep = true;
    }
  } else if (!m.lastSenderSlept) {
    if (const int64_t linger = m.gaps.Budget()) {
      const int64_t until = start + linger;
      do {
        for (int i = 0; i < 32 && HeadEmpty(); ++i) CpuRelax();
      } while (HeadEmpty() && NowNs() < until);
    }
  }
  if (!HeadEmpty()) return true;
  m.activeWaitEndNs = NowNs();
  // A sender just woken from its sleep usually sends again once it runs; the gaps after
  // such a wake-up are learnt apart from the gaps between a device's reports.
  int64_t nap = (m.lastSenderSlept ? m.wakeGaps : m.longGaps).Budget();
  if (mustSleep) nap = std::max(nap, kSharedNapNs);
  if (nap) {
    m.rxState.store(kRxNapping, std::memory_order_seq_cst);
    if (!m.head.load(std::memory_order_seq_cst)) FutexWait(&m.rxState, kRxNapping, nap);
    m.rxState.store(kRxDraining, std::memory_order_seq_cst);
    m.rxCpu.store(sched_getcpu(), std::memory_order_relaxed);
  }
  return !HeadEmpty();
}

// True when the sender had gone to sleep and has just been woken.
bool Process(SendRecord* r) {
  auto& m = SendQueue();
  if (r->state.load(std::memory_order_acquire) == kAbandoned) {
    delete r;
    return false;
  }
  if (!FindUnlocked(r->hwnd)) {
    m.lastSenderCpu = r->cpu.load(std::memory_order_relaxed);
    m.lastSenderOnlyCpu = r->senderOnlyCpu;
    return m.lastSenderSlept = Complete(r, 0, kFailed);
  }
  // While the procedure runs, senders must wake us: it may run a modal loop or wait in
  // MsgWaitForMultipleObjects, which only a wake-up reaches. The sender of this record is
  // waiting for it, so a steady stream never sees the flag clear.
  m.awake.store(false, std::memory_order_seq_cst);
  LRESULT res;
  {
    CarryingOutRun running(r->run);
    res = Dispatch(r->hwnd, r->msg, r->wp, r->lp);
  }
  m.awake.store(true, std::memory_order_seq_cst);
  // A wait inside the procedure told senders we were elsewhere.
  if (m.rxState.load(std::memory_order_relaxed) != kRxDraining) m.rxState.store(kRxDraining, std::memory_order_seq_cst);
  g_messages.fetch_add(1, std::memory_order_relaxed);
  m.lastSenderCpu = r->cpu.load(std::memory_order_relaxed);
  m.lastSenderOnlyCpu = r->senderOnlyCpu;
  m.lastRun = r->run;
  m.lastRunEnded = r->run->ended.load(std::memory_order_relaxed);
  if (m.senderBack.load(std::memory_order_relaxed)) m.senderBack.store(false, std::memory_order_relaxed);
  return m.lastSenderSlept = Complete(r, res, kDone);
}

void Drain() {
  auto& m = SendQueue();
  if (!t_windowThread) return;
  const int64_t start = NowNs();
  int64_t now = start;
  m.rxState.store(kRxDraining, std::memory_order_seq_cst);
  m.rxCpu.store(sched_getcpu(), std::memory_order_relaxed);
  NoteRxAffinity();
  for (;;) {
    SendRecord* r = PopLocal();
    if (!r) {
      if (Grab() || WaitForNextSend(now)) continue;
      if (m.closed.load(std::memory_order_acquire)) {
        m.rxState.store(kRxIdle, std::memory_order_seq_cst);
        return;
      }
      // Go idle, then look once more: a sender that saw `awake` still set did not wake us.
      m.rxState.store(kRxIdle, std::memory_order_seq_cst);
      m.awake.store(false, std::memory_order_seq_cst);
      if (!m.head.load(std::memory_order_seq_cst)) return;
      if (m.awake.exchange(true, std::memory_order_seq_cst)) return;  // its wake-up is coming
      m.rxState.store(kRxDraining, std::memory_order_seq_cst);
      continue;
    }
    Process(r);
    now = NowNs();
    if (now - start > std::chrono::nanoseconds(kDrainBudget).count()) {
      // Yield to input, timers and painting; `awake` stays set, so senders do not wake us
      // again, and this re-arm brings us back. What is left stays new input, so a
      // MsgWaitForMultipleObjects the thread enters meanwhile returns for it.
      m.rxState.store(kRxIdle, std::memory_order_seq_cst);
      Wake();
      return;
    }
  }
}

void FailAll() {
  auto& m = SendQueue();
  SendRecord* list = m.head.exchange(nullptr, std::memory_order_seq_cst);
  while (list) {
    SendRecord* next = list->next;
    Complete(list, 0, kFailed);
    list = next;
  }
}

// Waits for the window thread to carry the record out; returns its final state, or
// kAbandoned once `deadlineNs` (when not negative) has passed - the record is then no
// longer the caller's.
uint32_t AwaitAnswer(SendRecord& rec, bool cold, int64_t deadlineNs = -1) {
  auto& m = SendQueue();
  const int64_t pushedNs = rec.pushedNs;
  Pace& pace = cold ? m.coldAnswers : m.hotAnswers;
  const int64_t budget = pace.Budget();
  uint32_t s = rec.state.load(std::memory_order_acquire);
  const bool oneCpu = rec.senderOnlyCpu >= 0 && m.rxOnlyCpu.load(std::memory_order_relaxed) == rec.senderOnlyCpu;
  int yields = 0;
  bool spun = budget == 0;  // with no budget, no spin at all
  if (cold && s == kPending && m.yieldGate.Open()) {
    // The kernel often wakes a thread on its waker's CPU: give it the CPU at once if so
    // (the call returns at once if not), rather than spin where it cannot answer.
    m.yieldGate.Yield();
    s = rec.state.load(std::memory_order_acquire);
  }
  while (s == kPending) {
    const uint32_t rx = m.rxState.load(std::memory_order_relaxed);
    const int me = sched_getcpu();
    if (rec.cpu.load(std::memory_order_relaxed) != me) rec.cpu.store(me, std::memory_order_relaxed);
    if (oneCpu || (rx == kRxDraining && m.rxCpu.load(std::memory_order_relaxed) == me)) {
      // The window thread cannot run while we hold its CPU: hand the CPU over.
      if (yields++ == kMaxYields || !m.yieldGate.Open()) break;
      m.yieldGate.Yield();
      s = rec.state.load(std::memory_order_acquire);
      continue;
    }
    // Spinning pays only while the window thread runs, or is about to, and answers soon.
    const bool coming = rx == kRxDraining || (cold && m.awake.load(std::memory_order_relaxed));
    if (!coming || (spun && NowNs() - rec.pushedNs > budget)) break;
    for (int i = 0; i < 64 && s == kPending; ++i) {
      CpuRelax();
      s = rec.state.load(std::memory_order_acquire);
    }
    spun = true;
  }
  if (s == kPending) {
    uint32_t expected = kPending;
    if (rec.state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel)) {
      do {
        int64_t left = -1;
        if (deadlineNs >= 0) {
          left = std::max<int64_t>(deadlineNs - NowNs(), 0);
          expected = kSleeping;
          if (left == 0 && rec.state.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel))
            return kAbandoned;
        }
        FutexWait(&rec.state, kSleeping, left);
        s = rec.state.load(std::memory_order_acquire);
      } while (s == kSleeping);
    } else {
      s = expected;
    }
  }
  pace.Note(NowNs() - pushedNs);
  if (yields && !m.senderBack.load(std::memory_order_relaxed)) m.senderBack.store(true, std::memory_order_relaxed);
  return s;
}

// `timeoutMs` < 0: no time-out. With one, the record lives on the heap, since the window
// thread may still hold it when the sender has given up; `*timedOut` then says so.
LRESULT SendCrossThread(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, int64_t timeoutMs = -1, bool* timedOut = nullptr) {
  auto& m = SendQueue();
  if (m.closed.load(std::memory_order_acquire) || !Exists(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SendRecord local{hwnd, msg, wp, lp};
  std::unique_ptr<SendRecord> owned;
  if (timeoutMs >= 0) owned.reset(new SendRecord{hwnd, msg, wp, lp});
  SendRecord& rec = owned ? *owned : local;
  rec.pushedNs = NowNs();
  rec.senderOnlyCpu = OnlyCpu();
  rec.run = ThisThreadSendRun();
  rec.cpu.store(sched_getcpu(), std::memory_order_relaxed);
  // The window thread has usually taken everything, so the push first bets on an empty
  // queue: a compare-exchange takes the cache line once, where a load before it would take
  // it twice (to read, then to write). A lost bet tells what the queue holds.
  rec.next = nullptr;
  while (!m.head.compare_exchange_weak(rec.next, &rec, std::memory_order_seq_cst, std::memory_order_relaxed)) {
  }
  bool cold = false;
  if (m.closed.load(std::memory_order_seq_cst)) {
    FailAll();  // the window thread has gone: nobody else will answer
  } else if (!m.awake.load(std::memory_order_seq_cst) && !m.awake.exchange(true, std::memory_order_seq_cst)) {
    CountWakeup();
    Wake();
    cold = true;
  } else if (uint32_t napping = kRxNapping; m.rxState.load(std::memory_order_seq_cst) == kRxNapping &&
                                             m.rxState.compare_exchange_strong(napping, kRxDraining)) {
    CountWakeup();
    FutexWake(&m.rxState);
    cold = true;
  }

  const uint32_t state =
      AwaitAnswer(rec, cold, timeoutMs >= 0 ? rec.pushedNs + timeoutMs * 1'000'000 : -1);
  if (state == kAbandoned) {
    owned.release();  // the window thread frees it
    *timedOut = true;
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (state == kFailed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return rec.result;
}

}  // namespace

bool IsWindowThread() { return t_windowThread; }
DWORD WindowThreadId() { return SendQueue().threadId; }

void StartMessageThread() {
  auto& m = SendQueue();
  t_windowThread = true;
  m.threadId = GetCurrentThreadId();
  NoteRxAffinity();
  {
    std::lock_guard guard(m.wakeLock);
    m.target = new PumpTarget;
  }
  m.awake.store(false);
  m.eventPending.store(false);
  m.closed.store(false, std::memory_order_seq_cst);
}

void StopMessageThread() {
  auto& m = SendQueue();
  if (!t_windowThread) return;
  m.closed.store(true, std::memory_order_seq_cst);
  // Fail what was taken but not yet carried out, then what is still queued; a sender that
  // pushes after this sees `closed` and fails its own record.
  while (SendRecord* r = PopLocal()) Complete(r, 0, kFailed);
  FailAll();
  PumpTarget* target;
  {
    std::lock_guard guard(m.wakeLock);
    target = m.target;
    m.target = nullptr;
  }
  delete target;
}

bool SendsWaiting() {
  auto& m = SendQueue();
  return t_windowThread && (m.fifo || m.head.load(std::memory_order_seq_cst));
}

bool NewSendsWaiting() {
  auto& m = SendQueue();
  return t_windowThread && ((m.fifo && !m.fifoNoticed) || m.head.load(std::memory_order_seq_cst));
}

void NoticeSends() {
  if (!t_windowThread) return;
  Grab();
  SendQueue().fifoNoticed = SendQueue().fifo != nullptr;
}

void CarryOutSends() {
  if (!t_windowThread) return;
  auto& m = SendQueue();
  const uint32_t before = m.rxState.load(std::memory_order_relaxed);
  for (;;) {
    SendRecord* r = PopLocal();
    if (!r && Grab()) r = PopLocal();
    if (!r) break;
    if (m.rxState.load(std::memory_order_relaxed) != kRxDraining) m.rxState.store(kRxDraining, std::memory_order_seq_cst);
    Process(r);
  }
  m.rxState.store(before, std::memory_order_seq_cst);
}

void ExpectWakeups() {
  if (!t_windowThread) return;
  SendQueue().rxState.store(kRxIdle, std::memory_order_seq_cst);
  SendQueue().awake.store(false, std::memory_order_seq_cst);
}

void EndWindowThread() { t_windowThread = false; }

HandoffCounts GetHandoffCounts() {
  return {g_messages.load(std::memory_order_relaxed), g_wakeups.load(std::memory_order_relaxed)};
}

}  // namespace u32

using namespace u32;

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (t_windowThread) {
    if (!FindUnlocked(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return Dispatch(hwnd, msg, wp, lp);
  }
  return SendCrossThread(hwnd, msg, wp, lp);
}

LRESULT SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT, UINT timeout, PDWORD_PTR result) {
  LRESULT answer = 0;
  if (t_windowThread) {
    // On the window's own thread the procedure is simply called, as SendMessageA does.
    if (!FindUnlocked(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    answer = Dispatch(hwnd, msg, wp, lp);
  } else {
    bool timedOut = false;
    SetLastError(ERROR_SUCCESS);
    answer = SendCrossThread(hwnd, msg, wp, lp, timeout, &timedOut);
    if (timedOut || (answer == 0 && GetLastError() == ERROR_INVALID_WINDOW_HANDLE)) return 0;
  }
  if (result != nullptr) *result = static_cast<DWORD_PTR>(answer);
  return 1;
}

LRESULT SendDlgItemMessageA(HWND hDlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND item = ChildById(hDlg, id);
  if (!item) {
    SetLastError(Exists(hDlg) ? ERROR_CONTROL_ID_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return SendMessageA(item, msg, wp, lp);
}
