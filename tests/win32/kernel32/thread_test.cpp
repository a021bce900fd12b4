// SPDX-License-Identifier: MIT
// Threads: start, suspension, exit codes, priority, and the thread object's lifetime.
#include "conform.h"

#include <atomic>

namespace {

// Follows threads from creation to exit. The tests that start a thread run WaitForGate on a Gate
// from their own stack: the thread records its id, counts its run, blocks until the test sets the
// event, and returns 42. So a test can examine a thread that is certain not to have ended. Each
// such test must see the thread finish before it returns, because the thread uses the Gate's
// memory and the destructor closes the event.
struct Gate {
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> runs{0};
  std::atomic<DWORD> id{0};
  ~Gate() { CloseHandle(go); }
};

DWORD WINAPI WaitForGate(LPVOID param) {
  auto* gate = static_cast<Gate*>(param);
  gate->id = GetCurrentThreadId();
  ++gate->runs;
  // The event is manual-reset and stays set, so a signal given before the thread arrives here is
  // not lost.
  WaitForSingleObject(gate->go, INFINITE);
  return 42;
}

TEST(Thread, ExitCodeIsStillActiveUntilTheThreadEnds) {
  Gate gate;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, &gate, 0, &id);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  // The gate is still shut, so the thread cannot have ended, whether or not it has begun to run.
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(gate.go);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  // A thread's handle stays signalled: it is no auto-reset event.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(gate.id.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  CloseHandle(thread);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
  Gate gate;
  // With the gate already open, nothing but the suspension can keep the thread from finishing
  // within the 50 ms below.
  SetEvent(gate.go);
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, &gate, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 50), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(gate.runs.load(), 0);
  // ResumeThread returns the suspend count from before the call: 1 here means that this call set
  // the thread running.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(gate.runs.load(), 1);
  // The ended thread's object lives on while the handle is open, so the call succeeds and reports
  // a count of 0 rather than -1.
  EXPECT_EQ(ResumeThread(thread), 0u);
  CloseHandle(thread);
}

TEST(Thread, RunsOnAfterItsHandleIsClosed) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, &gate, 0, nullptr);
  HANDLE second = nullptr;
  // The second handle names the same thread object, so after the first is closed the test can
  // still wait for the thread and read its exit code.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &second, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(gate.go);
  EXPECT_EQ(WaitForSingleObject(second, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(second, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(second);
}

TEST(Thread, PriorityIsKept) {
  Gate gate;
  HANDLE thread = CreateThread(nullptr, 0, WaitForGate, &gate, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ABOVE_NORMAL);
  // Outside the real-time priority class 7 is not a permitted level, so the call must be refused.
  EXPECT_FALSE(SetThreadPriority(thread, 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A suspended thread would never finish, so it is released and waited for before the Gate goes
  // away.
  SetEvent(gate.go);
  ResumeThread(thread);
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
}

TEST(Thread, CurrentThreadPseudoHandleBecomesARealHandle) {
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  HANDLE real = nullptr;
  // The pseudo-handle is a constant that means whichever thread uses it. Duplicating it gives a
  // handle that names this thread for good and has to be closed.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &real, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  EXPECT_NE(real, GetCurrentThread());
  EXPECT_EQ(GetThreadPriority(real), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(WaitForSingleObject(real, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // we are still running
  // Later tests run on this same thread, so its priority is put back.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  CloseHandle(real);
}

TEST(Thread, CallsOnInvalidHandlesFail) {
  // An open handle of the wrong kind: the calls must check the object's type, not merely that the
  // handle exists.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ResumeThread(event), static_cast<DWORD>(-1));
  CloseHandle(event);
}

}  // namespace
