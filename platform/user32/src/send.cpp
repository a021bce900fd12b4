// SPDX-License-Identifier: MIT
// SendMessage across threads: the path every report takes (one sent message per byte).
//
// A sender pushes a record that lives on its own stack onto the window thread's queue,
// wakes that thread only if it is idle, and waits for the record's state to change: first
// spinning briefly (the window thread usually answers within a microsecond), then sleeping
// on a futex. As on Windows, the window thread carries sends out only where it looks at its
// queue: from its Qt event loop (the modal loops), in PeekMessage and GetMessage, and after
// MsgWaitForMultipleObjects has told it of them; never inside WaitForSingleObject. The
// event-loop drain keeps spinning for new sends for a short while before it goes idle
// again, so a steady stream costs no system call per message; a drain pass yields after a
// few milliseconds and re-arms itself, so input, timers and painting still run while a
// stream lasts.
#include "internal.h"

#include <u32/layer.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <mutex>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef ERROR_CONTROL_ID_NOT_FOUND
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#endif

namespace u32 {
namespace {

using Clock = std::chrono::steady_clock;

// How long the window thread keeps looking for the next send before it goes idle, how
// long a sender spins before it sleeps, and how long one drain pass may run. Right after a
// side had to be woken, the other waits longer: a wake-up takes tens of microseconds
// (more on a busy or virtual machine), and giving up before it lands would put both sides
// to sleep on every message from then on.
constexpr auto kReceiverLinger = std::chrono::microseconds(40);
constexpr auto kReceiverLingerAfterWake = std::chrono::microseconds(400);
constexpr auto kSenderSpin = std::chrono::microseconds(60);
constexpr auto kSenderSpinAfterWake = std::chrono::microseconds(400);
constexpr auto kDrainBudget = std::chrono::milliseconds(4);

enum : uint32_t { kPending = 0, kDone = 1, kFailed = 2, kSleeping = 4 };

struct SendRecord {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT result = 0;
  SendRecord* next = nullptr;
  std::atomic<uint32_t> state{kPending};
};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void FutexWait(std::atomic<uint32_t>* addr, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(addr), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* addr) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(addr), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The record may vanish as soon as its state changes (the sender returns), so nothing
// touches it afterwards but the futex wake-up, which tolerates a stale address. True when
// the sender was asleep.
bool Complete(SendRecord* r, LRESULT result, uint32_t how) {
  r->result = result;
  if (r->state.exchange(how, std::memory_order_acq_rel) != kSleeping) return false;
  FutexWake(&r->state);
  return true;
}

class PumpTarget;

struct MessageThread {
  std::atomic<SendRecord*> head{nullptr};  // pushed by senders, newest first
  // A drain runs or a wake-up is on its way; clear while the thread does anything else, so
  // a sender must wake it.
  std::atomic<bool> awake{false};
  std::atomic<bool> closed{true};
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
  SendRecord* fifo = nullptr;
  SendRecord* fifoTail = nullptr;
  bool fifoNoticed = false;
};

MessageThread& mt() {
  static MessageThread m;
  return m;
}

thread_local bool t_windowThread = false;

QEvent::Type WakeEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void Drain();

class PumpTarget : public QObject {
 public:
  bool event(QEvent* e) override {
    mt().handoff.load(std::memory_order_acquire);
    if (e->type() == WakeEventType()) {
      mt().eventPending.store(false, std::memory_order_seq_cst);
      Drain();
      return true;
    }
    return QObject::event(e);
  }
};

void Wake() {
  auto& m = mt();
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
  auto& m = mt();
  SendRecord* list = m.head.exchange(nullptr, std::memory_order_seq_cst);
  if (!list) return false;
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
  auto& m = mt();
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

bool LingerForWork(Clock::duration linger) {
  auto& m = mt();
  auto until = Clock::now() + linger;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (m.head.load(std::memory_order_relaxed)) return true;
      CpuRelax();
    }
    if (Clock::now() >= until) return false;
  }
}

// True when the sender had gone to sleep and has just been woken.
bool Process(SendRecord* r) {
  if (!FindQuiet(r->hwnd)) return Complete(r, 0, kFailed);
  // While the procedure runs, senders must wake us: it may run a modal loop or wait in
  // MsgWaitForMultipleObjects, which only a wake-up reaches. The sender of this record is
  // waiting for it, so a steady stream never sees the flag clear.
  auto& m = mt();
  m.awake.store(false, std::memory_order_seq_cst);
  LRESULT res = Dispatch(r->hwnd, r->msg, r->wp, r->lp);
  m.awake.store(true, std::memory_order_seq_cst);
  return Complete(r, res, kDone);
}

void Drain() {
  auto& m = mt();
  if (!t_windowThread) return;
  auto start = Clock::now();
  bool senderWaking = false;
  for (;;) {
    SendRecord* r = PopLocal();
    if (!r) {
      if (Grab() || LingerForWork(senderWaking ? kReceiverLingerAfterWake : kReceiverLinger)) {
        senderWaking = false;
        continue;
      }
      if (m.closed.load(std::memory_order_acquire)) return;
      // Go idle, then look once more: a sender that saw `awake` still set did not wake us.
      m.awake.store(false, std::memory_order_seq_cst);
      if (!m.head.load(std::memory_order_seq_cst)) return;
      if (m.awake.exchange(true, std::memory_order_seq_cst)) return;  // its wake-up is coming
      continue;
    }
    senderWaking = Process(r);
    if (Clock::now() - start > kDrainBudget) {
      // Yield to input, timers and painting; `awake` stays set, so senders do not wake us
      // again, and this re-arm brings us back. What is left stays new input, so a
      // MsgWaitForMultipleObjects the thread enters meanwhile returns for it.
      Wake();
      return;
    }
  }
}

void FailAll() {
  auto& m = mt();
  SendRecord* list = m.head.exchange(nullptr, std::memory_order_seq_cst);
  while (list) {
    SendRecord* next = list->next;
    Complete(list, 0, kFailed);
    list = next;
  }
}

LRESULT SendCrossThread(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto& m = mt();
  if (m.closed.load(std::memory_order_acquire) || !Exists(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SendRecord rec{hwnd, msg, wp, lp};
  rec.next = m.head.load(std::memory_order_relaxed);
  while (!m.head.compare_exchange_weak(rec.next, &rec, std::memory_order_seq_cst, std::memory_order_relaxed)) {
  }
  bool woke = false;
  if (m.closed.load(std::memory_order_seq_cst)) {
    FailAll();  // the window thread has gone: nobody else will answer
  } else if (!m.awake.load(std::memory_order_seq_cst) && !m.awake.exchange(true, std::memory_order_seq_cst)) {
    Wake();
    woke = true;
  }

  uint32_t s = rec.state.load(std::memory_order_acquire);
  if (s == kPending) {
    auto until = Clock::now() + (woke ? kSenderSpinAfterWake : kSenderSpin);
    do {
      for (int i = 0; i < 32 && s == kPending; ++i) {
        CpuRelax();
        s = rec.state.load(std::memory_order_acquire);
      }
    } while (s == kPending && Clock::now() < until);
  }
  if (s == kPending) {
    uint32_t expected = kPending;
    if (rec.state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel)) {
      do {
        FutexWait(&rec.state, kSleeping);
        s = rec.state.load(std::memory_order_acquire);
      } while (s == kSleeping);
    } else {
      s = expected;
    }
  }
  if (s == kFailed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return rec.result;
}

}  // namespace

bool OnWindowThread() { return t_windowThread; }
bool IsWindowThread() { return t_windowThread; }
DWORD WindowThreadId() { return mt().threadId; }

void StartMessageThread() {
  auto& m = mt();
  t_windowThread = true;
  m.threadId = GetCurrentThreadId();
  {
    std::lock_guard guard(m.wakeLock);
    m.target = new PumpTarget;
  }
  m.awake.store(false);
  m.eventPending.store(false);
  m.closed.store(false, std::memory_order_seq_cst);
}

void StopMessageThread() {
  auto& m = mt();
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
  auto& m = mt();
  return t_windowThread && (m.fifo || m.head.load(std::memory_order_seq_cst));
}

bool NewSendsWaiting() {
  auto& m = mt();
  return t_windowThread && ((m.fifo && !m.fifoNoticed) || m.head.load(std::memory_order_seq_cst));
}

void NoticeSends() {
  if (!t_windowThread) return;
  Grab();
  mt().fifoNoticed = mt().fifo != nullptr;
}

void CarryOutSends() {
  if (!t_windowThread) return;
  for (;;) {
    SendRecord* r = PopLocal();
    if (!r && Grab()) r = PopLocal();
    if (!r) return;
    Process(r);
  }
}

void ExpectWakeups() {
  if (t_windowThread) mt().awake.store(false, std::memory_order_seq_cst);
}

void EndWindowThread() { t_windowThread = false; }

}  // namespace u32

using namespace u32;

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (t_windowThread) {
    if (!FindQuiet(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return Dispatch(hwnd, msg, wp, lp);
  }
  return SendCrossThread(hwnd, msg, wp, lp);
}

LRESULT SendDlgItemMessageA(HWND hDlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND item = ChildById(hDlg, id);
  if (!item) {
    SetLastError(Exists(hDlg) ? ERROR_CONTROL_ID_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return SendMessageA(item, msg, wp, lp);
}
