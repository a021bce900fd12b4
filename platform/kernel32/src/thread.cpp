// SPDX-License-Identifier: MIT
// CreateThread and the calls on thread objects.
#include "thread.h"

#include <thread>

namespace k32::detail {

void Thread::End(DWORD exitCode) {
  std::lock_guard lock(mutex);
  ended_ = true;
  exitCode_ = exitCode;
  WakeWaitersLocked();
}

DWORD Thread::ExitCode() {
  std::lock_guard lock(mutex);
  return exitCode_;
}

DWORD Thread::Resume() {
  std::lock_guard lock(mutex);
  const DWORD previous = suspend_;
  if (suspend_ > 0 && --suspend_ == 0) resumed_.notify_all();
  return previous;
}

void Thread::WaitWhileSuspended() {
  std::unique_lock lock(mutex);
  resumed_.wait(lock, [this] { return suspend_ == 0; });
}

DWORD NewThreadId() {
  // Windows thread ids are nonzero multiples of 4; ours are never reused.
  static std::atomic<DWORD> next{4};
  return next.fetch_add(4, std::memory_order_relaxed);
}

namespace {

// Holds the thread's object for threads kernel32 did not start, and marks it ended when the
// thread goes.
struct ForeignThread {
  std::shared_ptr<Thread> object;
  ~ForeignThread() {
    if (object) object->End(0);
  }
};

thread_local std::shared_ptr<Thread> t_self;  // set first thing in threads we start
thread_local ForeignThread t_foreign;

}  // namespace

std::shared_ptr<Thread> CurrentThread() {
  if (t_self) return t_self;
  if (!t_foreign.object) t_foreign.object = std::make_shared<Thread>(NewThreadId());
  return t_foreign.object;
}

std::shared_ptr<Thread> ThreadFromHandle(HANDLE handle) {
  if (handle == CurrentThreadPseudoHandle()) return CurrentThread();
  return LookupAs<Thread>(handle, ObjectKind::Thread);
}

Thread* CurrentThreadRaw() {
  if (t_self) return t_self.get();
  if (!t_foreign.object) t_foreign.object = std::make_shared<Thread>(NewThreadId());
  return t_foreign.object.get();
}

}  // namespace k32::detail

using namespace k32::detail;
using k32::ObjectKind;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<Thread>(NewThreadId());
  if (dwCreationFlags & CREATE_SUSPENDED) object->SuspendAtStart();
  HANDLE handle = Insert(object);
  try {
    // The thread holds its own reference, so it runs on after its handle is closed.
    std::thread([object, lpStartAddress, lpParameter] {
      t_self = object;
      object->WaitWhileSuspended();
      const DWORD code = lpStartAddress(lpParameter);
      object->End(code);
    }).detach();
  } catch (const std::system_error&) {
    Close(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId) *lpThreadId = object->Id();
  return handle;
}

DWORD ResumeThread(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) return static_cast<DWORD>(-1);
  return thread->Resume();
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) return FALSE;
  // The levels Windows accepts: -2..2 and the idle and time-critical extremes. The value is
  // kept for GetThreadPriority; the Linux scheduler is left alone.
  if (!((nPriority >= -2 && nPriority <= 2) || nPriority == -15 || nPriority == 15)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  thread->priority.store(nPriority, std::memory_order_relaxed);
  return TRUE;
}

int GetThreadPriority(HANDLE hThread) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) return 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
  return thread->priority.load(std::memory_order_relaxed);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = ThreadFromHandle(hThread);
  if (!thread) return FALSE;
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() { return CurrentThreadRaw()->Id(); }

HANDLE GetCurrentThread() { return CurrentThreadPseudoHandle(); }
