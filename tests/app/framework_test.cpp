// SPDX-License-Identifier: MIT
// The framework pieces whose contracts the program leans on beyond what the dialog shows:
// the stop event's defaults, and who owns a worker thread's object.
#include "app_test.h"

#include <atomic>

namespace {

TEST(Framework, AnEventWithDefaultArgumentsIsUnsignalledAndResetsItself) {
  CEvent event;
  EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  event.SetEvent();
  EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // the wait reset it
  event.SetEvent();
  event.ResetEvent();
  EXPECT_EQ(::WaitForSingleObject(event.m_hObject, 0), WAIT_TIMEOUT);

  CEvent manual(TRUE, TRUE);
  EXPECT_EQ(::WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
}

std::atomic<int> g_runs{0};

UINT CountingProc(LPVOID param) {
  ++g_runs;
  return static_cast<UINT>(reinterpret_cast<UINT_PTR>(param));
}

TEST(Framework, AWorkerKeptByItsStarterCanBeWaitedForAndGivesItsExitCode) {
  g_runs = 0;
  CWinThread* thread = AfxBeginThread(CountingProc, reinterpret_cast<LPVOID>(UINT_PTR{42}), THREAD_PRIORITY_NORMAL,
                                      0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(g_runs, 0);  // suspended until resumed
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  ASSERT_EQ(::WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(::GetExitCodeThread(thread->m_hThread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(g_runs, 1);
  delete thread;
}

// The object goes with the thread (under the address sanitizer a leaked or twice-deleted
// object is reported); a duplicate of its handle, taken while it was suspended, says when.
TEST(Framework, AWorkerLeftToTheFrameworkDeletesItsObjectWhenItEnds) {
  g_runs = 0;
  CWinThread* thread = AfxBeginThread(CountingProc, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  HANDLE ended = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), thread->m_hThread, ::GetCurrentProcess(), &ended, 0, FALSE,
                                0x2 /* same access */));
  thread->ResumeThread();
  ASSERT_EQ(::WaitForSingleObject(ended, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(g_runs, 1);
  ::CloseHandle(ended);
}

// The owner of a kept object may let it go as soon as its resume has returned: the thread
// took what it needs before that, and does not look at the object again (under the address
// sanitizer a read of the deleted object is reported).
TEST(Framework, AWorkerKeptByItsStarterMayBeDeletedOnceResumed) {
  g_runs = 0;
  CWinThread* thread = AfxBeginThread(CountingProc, reinterpret_cast<LPVOID>(UINT_PTR{7}), THREAD_PRIORITY_NORMAL, 0,
                                      CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  HANDLE ended = nullptr;
  ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), thread->m_hThread, ::GetCurrentProcess(), &ended, 0, FALSE,
                                0x2 /* same access */));
  thread->ResumeThread();
  delete thread;
  ASSERT_EQ(::WaitForSingleObject(ended, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(::GetExitCodeThread(ended, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(g_runs, 1);
  ::CloseHandle(ended);
}

}  // namespace
