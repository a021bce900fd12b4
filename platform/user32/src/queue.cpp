// SPDX-License-Identifier: MIT
// The window thread's message queue: posted messages, PeekMessage and GetMessage, and the
// waits for input (MsgWaitForMultipleObjects, GetQueueStatus).
//
// Every window lives on the window thread, so that thread owns the only queue that can
// receive anything; other threads see an empty one. Posted messages wait here until the
// thread takes them with PeekMessage or GetMessage. When it does neither, because it runs
// a Qt event loop (the modal loops), one queued Qt event dispatches them, as the message
// loop of a Windows modal dialog would.
//
// Input, painting and timers reach the window procedures through Qt's event loop and never
// wait in this queue, so only the sent and posted kinds of QS_* input are ever seen here.
//
// "New" input follows Windows: a kind of input counts as new from its arrival until the
// thread has looked at the queue for it (PeekMessage, GetMessage, GetQueueStatus, or a
// MsgWaitForMultipleObjects that returned for it). MsgWaitForMultipleObjects returns only
// for new input, so input that is left waiting does not make it return again and again.
#include "internal.h"

#include <u32/layer.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

namespace u32 {
namespace {

constexpr UINT kPostKinds = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;

QEvent::Type PostedEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class PostTarget;

struct Queue {
  std::mutex lock;  // guards everything below
  std::deque<MSG> posted;
  // The current bits of the posted kinds, and whether posted input is new. QS_POSTMESSAGE
  // clears at any look at the queue, QS_ALLPOSTMESSAGE only at an unfiltered one.
  bool postBit = false;
  bool allPostBit = false;
  bool postNew = false;
  // The kinds a MsgWaitForMultipleObjects of the window thread waits for (0 when none
  // waits), and the auto-reset event that wakes it.
  UINT wakeMask = 0;
  HANDLE wakeEvent = nullptr;
  PostTarget* target = nullptr;
  bool eventPending = false;
  // Carries the hand-over of the Qt event in plain sight of the thread sanitizer.
  std::atomic<uint64_t> handoff{0};
};

Queue& PostQueue() {
  static Queue queue;
  return queue;
}

struct QuitState {
  bool pending = false;
  int code = 0;
};
thread_local QuitState t_quit;

// While GetMessage blocks in Qt's event loop, posted messages are left for it; a Qt event
// loop started from within (a modal dialog) dispatches them again.
thread_local int t_getMessageDepth = 0;
thread_local int t_getMessageLoopLevel = 0;

bool MatchesRange(UINT msg, UINT first, UINT last) {
  if (first == 0 && last == 0) return true;
  if (first <= last) return msg >= first && msg <= last;
  return msg >= first || msg <= last;  // an inverted range excludes the messages between
}

// A window filter takes the window's own messages and its descendants'; -1 takes only
// messages posted to no window.
bool MatchesWindow(HWND filter, HWND target) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return target == nullptr;
  for (HWND h = target; h;) {
    if (h == filter) return true;
    Window* w = FindUnlocked(h);
    h = w ? w->parent : nullptr;
  }
  return false;
}

bool NewInputLocked(const Queue& queue, UINT kinds) {
  return ((kinds & QS_SENDMESSAGE) && NewSendsWaiting()) || ((kinds & kPostKinds) && queue.postNew);
}

void MarkOldLocked(Queue& queue, UINT kinds) {
  if (kinds & QS_SENDMESSAGE) NoticeSends();
  if (kinds & kPostKinds) queue.postNew = false;
}

void DispatchPosted();

class PostTarget : public QObject {
 public:
  bool event(QEvent* e) override {
    // The event may come from a poster on another thread: the acquire, paired with the
    // poster's release, comes before the first look at the event, so that the event is
    // seen whole also by the race detector, which does not see Qt's own hand-over.
    auto& queue = PostQueue();
    queue.handoff.load(std::memory_order_acquire);
    if (e->type() != PostedEventType()) return QObject::event(e);
    {
      std::lock_guard guard(queue.lock);
      queue.eventPending = false;
    }
    if (t_getMessageDepth > 0 && QThread::currentThread()->loopLevel() <= t_getMessageLoopLevel) return true;
    DispatchPosted();
    return true;
  }
};

// Asks Qt to bring the window thread to its posted messages, unless a request is on its
// way already. Called with the queue's lock held.
void RequestDispatch(Queue& queue) {
  if (!queue.target || queue.eventPending) return;
  queue.eventPending = true;
  // Made before the release, so that the receiver's acquire covers the event too.
  auto* event = new QEvent(PostedEventType());
  queue.handoff.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(queue.target, event);
}

// Dispatches what was posted before the call; what the procedures post meanwhile waits for
// the next event, so a message that posts itself again cannot hold the thread here.
void DispatchPosted() {
  auto& queue = PostQueue();
  size_t count;
  {
    std::lock_guard guard(queue.lock);
    count = queue.posted.size();
  }
  for (; count > 0; --count) {
    MSG msg;
    {
      std::lock_guard guard(queue.lock);
      queue.postNew = false;
      if (queue.posted.empty()) break;
      msg = queue.posted.front();
      queue.posted.pop_front();
      if (queue.posted.empty()) queue.postBit = queue.allPostBit = false;
    }
    // A window destroyed since the post takes its messages with it.
    if (msg.hwnd && FindUnlocked(msg.hwnd) && !ModalDialogMessage(&msg))
      Dispatch(msg.hwnd, msg.message, msg.wParam, msg.lParam);
  }
  std::lock_guard guard(queue.lock);
  if (!queue.posted.empty()) RequestDispatch(queue);
}

// Takes the first posted message that passes the filter; the bits change as any look at
// the queue changes them.
bool TakePosted(MSG* out, HWND hwnd, UINT first, UINT last, bool remove, bool filtered) {
  auto& queue = PostQueue();
  std::lock_guard guard(queue.lock);
  queue.postNew = false;
  bool found = false;
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (MatchesWindow(hwnd, it->hwnd) && MatchesRange(it->message, first, last)) {
      *out = *it;
      if (remove) queue.posted.erase(it);
      found = true;
      break;
    }
  }
  if (filtered)
    queue.postBit = false;
  else
    queue.postBit = queue.allPostBit = !queue.posted.empty();
  return found;
}

bool ValidWindowFilter(HWND hwnd) {
  if (!hwnd || hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return true;
  if (Exists(hwnd)) return true;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

// GetMessage found nothing: let Qt deliver input, timers and painting (which become the
// window procedures' messages) until something may have arrived.
void BlockForInput() {
  if (!IsWindowThread()) {
    // No queue but the quit flag, which only the thread itself sets: nothing can arrive.
    QThread::msleep(10);
    return;
  }
  ExpectWakeups();
  if (SendsWaiting()) return;
  {
    std::lock_guard guard(PostQueue().lock);
    if (!PostQueue().posted.empty() && PostQueue().postNew) return;
  }
  ++t_getMessageDepth;
  const int outerLevel = t_getMessageLoopLevel;
  t_getMessageLoopLevel = QThread::currentThread()->loopLevel();
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  t_getMessageLoopLevel = outerLevel;
  --t_getMessageDepth;
}

}  // namespace

void StartMessageQueue() {
  auto& queue = PostQueue();
  HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::lock_guard guard(queue.lock);
  queue.target = new PostTarget;
  queue.wakeEvent = ev;
  queue.posted.clear();
  queue.postBit = queue.allPostBit = queue.postNew = false;
  queue.wakeMask = 0;
  queue.eventPending = false;
}

void StopMessageQueue() {
  auto& queue = PostQueue();
  PostTarget* target;
  HANDLE ev;
  {
    std::lock_guard guard(queue.lock);
    target = queue.target;
    ev = queue.wakeEvent;
    queue.target = nullptr;
    queue.wakeEvent = nullptr;
    queue.posted.clear();
    queue.postBit = queue.allPostBit = queue.postNew = false;
  }
  delete target;
  if (ev) CloseHandle(ev);
}

void NotifyInput(UINT kinds) {
  auto& queue = PostQueue();
  std::lock_guard guard(queue.lock);
  if ((queue.wakeMask & kinds) && queue.wakeEvent) SetEvent(queue.wakeEvent);
}

}  // namespace u32

using namespace u32;

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!Exists(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A system message that carries a pointer cannot wait in a queue: by the time it is taken
  // out, the memory may be gone. Windows refuses to post them, and so do we.
  switch (msg) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_GETTEXT:
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return FALSE;
  }
  auto& queue = PostQueue();
  std::lock_guard guard(queue.lock);
  if (!queue.target) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  queue.posted.push_back(MSG{hwnd, msg, wp, lp, GetTickCount(), POINT{0, 0}});
  queue.postBit = queue.allPostBit = queue.postNew = true;
  if ((queue.wakeMask & kPostKinds) && queue.wakeEvent) SetEvent(queue.wakeEvent);
  RequestDispatch(queue);
  return TRUE;
}

void PostQuitMessage(int nExitCode) {
  t_quit.pending = true;
  t_quit.code = nExitCode;
}

BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ValidWindowFilter(hWnd)) return FALSE;
  const UINT kinds = HIWORD(wRemoveMsg) ? HIWORD(wRemoveMsg) : QS_ALLINPUT;
  const bool remove = (wRemoveMsg & PM_REMOVE) != 0;
  // Sends are carried out first, whatever the filter: their senders are waiting.
  CarryOutSends();
  if (!(kinds & kPostKinds)) return FALSE;
  const bool filtered = hWnd || wMsgFilterMin || wMsgFilterMax || HIWORD(wRemoveMsg);
  if (IsWindowThread() && TakePosted(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, remove, filtered)) return TRUE;
  // WM_QUIT comes after every posted message, whatever the filter.
  if (t_quit.pending) {
    *lpMsg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(t_quit.code), 0, GetTickCount(), POINT{0, 0}};
    if (remove) t_quit.pending = false;
    return TRUE;
  }
  return FALSE;
}

BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!ValidWindowFilter(hWnd)) return -1;
  for (;;) {
    if (PeekMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) return lpMsg->message != WM_QUIT;
    // The filter window may have gone while the thread waited.
    if (!ValidWindowFilter(hWnd)) return -1;
    BlockForInput();
  }
}

LRESULT DispatchMessageA(const MSG* lpMsg) {
  if (!lpMsg || !lpMsg->hwnd) return 0;
  if (!Find(lpMsg->hwnd)) return 0;
  return Dispatch(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL TranslateMessage(const MSG* lpMsg) {
  // Keys reach the controls through Qt, which makes their characters itself, so no
  // character message is posted; the result is the one Windows gives for key messages.
  if (!lpMsg) return FALSE;
  switch (lpMsg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: return TRUE;
  }
  return FALSE;
}

DWORD GetQueueStatus(UINT flags) {
  if (!IsWindowThread()) return 0;
  auto& queue = PostQueue();
  std::lock_guard guard(queue.lock);
  UINT current = (SendsWaiting() ? QS_SENDMESSAGE : 0) | (queue.postBit ? QS_POSTMESSAGE : 0) |
                 (queue.allPostBit ? QS_ALLPOSTMESSAGE : 0);
  UINT fresh = (NewSendsWaiting() ? QS_SENDMESSAGE : 0) | (queue.postNew ? (current & kPostKinds) : 0);
  MarkOldLocked(queue, flags);
  return MAKELONG(fresh & flags, current & flags);
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
  if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (nCount > 0 && !pHandles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (!IsWindowThread()) {
    // No input can arrive for this thread: the wait is one for the objects alone.
    if (nCount > 0) return WaitForMultipleObjects(nCount, pHandles, fWaitAll, dwMilliseconds);
    if (dwMilliseconds == INFINITE)
      for (;;) Sleep(60000);
    Sleep(dwMilliseconds);
    return WAIT_TIMEOUT;
  }

  auto& queue = PostQueue();
  HANDLE handles[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) handles[i] = pHandles[i];
  handles[nCount] = queue.wakeEvent;

  using Clock = std::chrono::steady_clock;
  const bool endless = dwMilliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(endless ? 0 : dwMilliseconds);

  ExpectWakeups();
  for (;;) {
    {
      std::lock_guard guard(queue.lock);
      queue.wakeMask = dwWakeMask;
      ResetEvent(queue.wakeEvent);
      if (NewInputLocked(queue, dwWakeMask)) SetEvent(queue.wakeEvent);
    }
    DWORD remaining = INFINITE;
    if (!endless) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      remaining = left > 0 ? static_cast<DWORD>(left) : 0;
    }
    const DWORD result = WaitForMultipleObjects(nCount + 1, handles, fWaitAll, remaining);
    const bool input = fWaitAll ? result == WAIT_OBJECT_0 : result == WAIT_OBJECT_0 + nCount;
    std::lock_guard guard(queue.lock);
    queue.wakeMask = 0;
    if (!input) return result;
    // Waiting for all, the objects have been taken with the input: it counts either way.
    if (fWaitAll || NewInputLocked(queue, dwWakeMask)) {
      MarkOldLocked(queue, dwWakeMask);
      return result;
    }
  }
}
