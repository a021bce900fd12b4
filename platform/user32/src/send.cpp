// SPDX-License-Identifier: MIT
// SendMessage across threads: the path every report takes (one sent message per byte).
//
// The queue. A sender pushes a record onto `head` (newest first, lock-free) and waits for
// the record's state to change. The window thread takes the whole list at once and
// reverses it into its FIFO, so records are carried out in send order. As on Windows it
// carries them out only where it looks at its queue: from its Qt event loop (the modal
// loops), in PeekMessage and GetMessage, and after MsgWaitForMultipleObjects has told it
// of them; never inside WaitForSingleObject.
//
// A record's states, and who owns the record in each:
//   kPending    pushed and not answered. The memory is the sender's (its stack); the
//               window thread reads the message and writes the result.
//   kSleeping   the same, with the sender asleep on `state`.
//   kDone, kFailed
//               answered (the window gone, for kFailed). The window thread writes the
//               state last and never touches the record after it: the sender may return.
//   kAbandoned  a sender with a time-out gave up. The record (on the heap for such a
//               send) is now the window thread's, which frees it: a message not yet begun
//               is withdrawn, as if never sent; one begun runs to its end, unanswered.
// A run's end (burst.cpp) is a record too, on the heap and the window thread's once
// pushed: the thread that sent the run's messages has gone on to wait for something else
// (its next read, an event, its own end). It carries no message and is never answered.
//
// The window thread, as senders see it: `awake` set while it drains, or while a wake-up
// of it is on its way; `rxState` says whether it drains, naps on a futex in its drain for
// the next send, or is elsewhere.
//
// The waking rule. A side that sleeps does so on a word the other side changes next (the
// record's state, rxState), and whoever changes the word from its sleeping value wakes the
// sleeper; nobody else does. A sender that finds `awake` clear sets it and wakes the
// window thread from its event loop (a Qt event, and the input notice that ends a
// MsgWaitForMultipleObjects); one that finds it napping wakes it on rxState; the window
// thread wakes a sender whose record was kSleeping. A run's end wakes nobody: the window
// thread takes it with the next send, or when the list views next look (TakeRunEnds).
//
// How each side waits is handoff.h's: both spin while a run is open and the other runs on
// another CPU, so a report's burst of messages is carried while both run; once the run has
// ended the window thread sleeps (after a spin as short as a ready report's read), first
// on a futex for a fast device's next report, then in its event loop.
#include "handoff.h"
#include "internal.h"

#include <u32/layer.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace u32 {
namespace {

using namespace handoff;

enum : uint32_t { kPending = 0, kDone = 1, kFailed = 2, kSleeping = 4, kAbandoned = 8 };

enum : uint32_t {
  kRxIdle = 0,      // elsewhere: a sender must wake it (see `awake`)
  kRxDraining = 1,  // carrying sends out, or spinning for the next one
  kRxNapping = 2,   // in a futex sleep on rxState, waiting for an open run's next send
};

// On a cache line of its own, so that the window thread's writes of it do not meet the
// sender's other stack data.
struct alignas(64) SendRecord {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  LRESULT result = 0;
  SendRecord* next = nullptr;
  SendRun* run = nullptr;  // the sender's run of sends
  bool runEnd = false;     // no message: the end of `run`
  bool threadGone = false;  // ... because its thread has ended
  int senderOnlyCpu = -1;  // the one CPU the sender may run on, if so
  std::atomic<int> cpu{-1};  // the sender's CPU, kept up to date while it spins
  std::atomic<uint32_t> state{kPending};
};

// GetHandoffCounts; relaxed, as nothing is ordered by them.
std::atomic<uint64_t> g_messages{0};
std::atomic<uint64_t> g_wakeups{0};
void CountWakeup() { g_wakeups.fetch_add(1, std::memory_order_relaxed); }

// The record may vanish as soon as its state changes (the sender returns), so nothing
// touches it afterwards but the futex wake-up, which tolerates a stale address.
void Complete(SendRecord* r, LRESULT result, uint32_t how) {
  r->result = result;
  const uint32_t before = r->state.exchange(how, std::memory_order_acq_rel);
  if (before == kAbandoned) {
    delete r;
  } else if (before == kSleeping) {
    CountWakeup();
    FutexWake(&r->state);
  }
}

void TakeRunEnd(SendRecord* r) {
  r->run->ended.fetch_add(1, std::memory_order_relaxed);
  if (r->threadGone) ReleaseSendRun(r->run);
  delete r;
}

class PumpTarget;

// Laid out by who writes what how often: senders write `head` and read the window
// thread's state beside it right after, so those share a cache line; the window thread's
// own data has another.
struct MessageThread {
  alignas(64) std::atomic<SendRecord*> head{nullptr};
  std::atomic<bool> awake{false};
  std::atomic<uint32_t> rxState{kRxIdle};
  std::atomic<int> rxCpu{-1};      // where the window thread last looked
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

  // Window thread only: records taken from `head`, oldest first, and whether the thread
  // has been told of all of them (MsgWaitForMultipleObjects, GetQueueStatus), so that they
  // no longer count as new input.
  alignas(64) SendRecord* fifo = nullptr;
  SendRecord* fifoTail = nullptr;
  bool fifoNoticed = false;
  // The last message carried out: its run, how many runs its thread had ended then, and
  // where its sender ran. The run is open while that count stays.
  const SendRun* lastRun = nullptr;
  uint64_t lastRunEnded = 0;
  int lastSenderCpu = -1;
  int lastSenderOnlyCpu = -1;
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

void Push(SendRecord& rec) {
  auto& m = SendQueue();
  // The window thread has usually taken everything, so the push first bets on an empty
  // queue: a compare-exchange takes the cache line once, where a load before it would take
  // it twice (to read, then to write). A lost bet tells what the queue holds.
  rec.next = nullptr;
  while (!m.head.compare_exchange_weak(rec.next, &rec, std::memory_order_seq_cst, std::memory_order_relaxed)) {
  }
}

// Ends a nap of the window thread, if it naps.
void EndNap() {
  auto& m = SendQueue();
  uint32_t napping = kRxNapping;
  if (m.rxState.load(std::memory_order_seq_cst) != kRxNapping ||
      !m.rxState.compare_exchange_strong(napping, kRxDraining))
    return;
  CountWakeup();
  FutexWake(&m.rxState);
}

// Moves what senders pushed to the end of the window thread's FIFO, restoring send order,
// and takes the ends of runs among it. True when a message came.
bool Grab() {
  auto& m = SendQueue();
  SendRecord* list = m.head.exchange(nullptr, std::memory_order_seq_cst);
  if (!list) return false;
  SendRecord* reversed = nullptr;
  SendRecord* tail = nullptr;
  while (list) {
    SendRecord* next = list->next;
    if (list->runEnd) {
      TakeRunEnd(list);
    } else {
      if (!tail) tail = list;
      list->next = reversed;
      reversed = list;
    }
    list = next;
  }
  if (!reversed) return false;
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

void NoteWhereRxRuns() {
  auto& m = SendQueue();
  const int cpu = ThisCpu();
  if (m.rxCpu.load(std::memory_order_relaxed) != cpu) m.rxCpu.store(cpu, std::memory_order_relaxed);
  const int only = OnlyCpu();
  if (m.rxOnlyCpu.load(std::memory_order_relaxed) != only) m.rxOnlyCpu.store(only, std::memory_order_relaxed);
}

bool RunOpen() {
  auto& m = SendQueue();
  return m.lastRun && m.lastRun->ended.load(std::memory_order_relaxed) == m.lastRunEnded;
}

// The queue has run empty in a drain. While the last message's run is open, its sender
// usually sends again within microseconds; once the run has ended, the next run comes
// after the sender's next read, at once when a report is ready, else after the device's
// gap. So spin for it (long while the run is open, briefly once it has ended) while the
// sender runs elsewhere, then nap on a futex that the next send (or the run's end) ends.
// True when something came.
bool WaitForNextSend(int64_t drainStart) {
  auto& m = SendQueue();
  const int senderOnlyCpu = m.lastSenderOnlyCpu;
  const int senderCpu = m.lastSenderCpu;
  if (const int64_t spin = NextSendSpinNs(RunOpen(), senderCpu, senderOnlyCpu);
      spin && Spin(spin, [] { return !HeadEmpty(); }, [&] {
        NoteWhereRxRuns();
        return SharesCpu(senderCpu, senderOnlyCpu);
      }))
    return true;
  const int64_t nap = NapNs(drainStart);
  if (nap == 0) return false;
  m.rxState.store(kRxNapping, std::memory_order_seq_cst);
  if (!m.head.load(std::memory_order_seq_cst)) FutexWait(&m.rxState, kRxNapping, nap);
  const bool woken = m.rxState.load(std::memory_order_seq_cst) == kRxDraining;
  m.rxState.store(kRxDraining, std::memory_order_seq_cst);
  NoteWhereRxRuns();
  return woken || !HeadEmpty();
}

void Process(SendRecord* r) {
  auto& m = SendQueue();
  if (r->state.load(std::memory_order_acquire) == kAbandoned) {
    delete r;
    return;
  }
  m.lastRun = r->run;
  m.lastRunEnded = r->run->ended.load(std::memory_order_relaxed);
  m.lastSenderCpu = r->cpu.load(std::memory_order_relaxed);
  m.lastSenderOnlyCpu = r->senderOnlyCpu;
  if (!FindUnlocked(r->hwnd)) {
    Complete(r, 0, kFailed);
    return;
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
  Complete(r, res, kDone);
}

void Drain() {
  auto& m = SendQueue();
  if (!t_windowThread) return;
  const int64_t start = NowNs();
  m.rxState.store(kRxDraining, std::memory_order_seq_cst);
  NoteWhereRxRuns();
  for (;;) {
    SendRecord* r = PopLocal();
    if (!r) {
      if (Grab() || WaitForNextSend(start)) continue;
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
    if (NowNs() - start > kDrainBudgetNs) {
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
    if (list->runEnd)
      TakeRunEnd(list);
    else
      Complete(list, 0, kFailed);
    list = next;
  }
}

// Waits for the window thread to carry the record out; returns its final state, or
// kAbandoned once `deadlineNs` (when not negative) has passed - the record is then no
// longer the caller's.
uint32_t AwaitAnswer(SendRecord& rec, int64_t deadlineNs) {
  auto& m = SendQueue();
  auto answered = [&] { return rec.state.load(std::memory_order_acquire) != kPending; };
  // Spinning pays while the window thread drains, or a wake-up of it is on its way, on
  // another CPU than this one.
  auto elsewhere = [&] {
    const int cpu = ThisCpu();
    if (rec.cpu.load(std::memory_order_relaxed) != cpu) rec.cpu.store(cpu, std::memory_order_relaxed);
    const uint32_t rx = m.rxState.load(std::memory_order_relaxed);
    return AnswerSpinPays(rx == kRxDraining || (rx == kRxIdle && m.awake.load(std::memory_order_relaxed)),
                          m.rxCpu.load(std::memory_order_relaxed), m.rxOnlyCpu.load(std::memory_order_relaxed));
  };
  if (elsewhere()) Spin(kAnswerSpinNs, answered, [&] { return !elsewhere(); });
  uint32_t s = rec.state.load(std::memory_order_acquire);
  if (s != kPending) return s;
  uint32_t expected = kPending;
  if (!rec.state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel)) return expected;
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
  SendRecord local;
  std::unique_ptr<SendRecord> owned;
  if (timeoutMs >= 0) owned = std::make_unique<SendRecord>();
  SendRecord& rec = owned ? *owned : local;
  rec.hwnd = hwnd;
  rec.msg = msg;
  rec.wp = wp;
  rec.lp = lp;
  rec.senderOnlyCpu = OnlyCpu();
  rec.run = ThisThreadSendRun();
  rec.cpu.store(ThisCpu(), std::memory_order_relaxed);
  const int64_t pushedNs = timeoutMs >= 0 ? NowNs() : 0;
  Push(rec);
  if (m.closed.load(std::memory_order_seq_cst)) {
    FailAll();  // the window thread has gone: nobody else will answer
  } else if (!m.awake.load(std::memory_order_seq_cst) && !m.awake.exchange(true, std::memory_order_seq_cst)) {
    CountWakeup();
    Wake();
  } else {
    EndNap();
  }

  const uint32_t state = AwaitAnswer(rec, timeoutMs >= 0 ? pushedNs + timeoutMs * 1'000'000 : -1);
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

void EndSendRun(SendRun* run, bool threadGone) {
  auto& m = SendQueue();
  auto* end = new SendRecord;
  end->run = run;
  end->runEnd = true;
  end->threadGone = threadGone;
  Push(*end);
  if (m.closed.load(std::memory_order_seq_cst)) FailAll();
}

void TakeRunEnds() {
  if (t_windowThread) Grab();
}

bool IsWindowThread() { return t_windowThread; }
DWORD WindowThreadId() { return SendQueue().threadId; }

void StartMessageThread() {
  auto& m = SendQueue();
  t_windowThread = true;
  m.threadId = GetCurrentThreadId();
  NoteWhereRxRuns();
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

// Both take what is queued first: the ends of runs among it are no input.
bool SendsWaiting() {
  if (!t_windowThread) return false;
  Grab();
  return SendQueue().fifo != nullptr;
}

bool NewSendsWaiting() {
  if (!t_windowThread) return false;
  Grab();
  return SendQueue().fifo && !SendQueue().fifoNoticed;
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
