// SPDX-License-Identifier: MIT
// SendMessageTimeout, as automation tools send with it: it answers like SendMessage when the
// window's thread answers in time. Otherwise it gives up after the time-out with
// ERROR_TIMEOUT: a message the window's thread had not yet taken is withdrawn, one it was
// already carrying out runs to its end.
#include "conform.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

using conform::Worker;

const char* const kLine = "sent with a time-out";

class SendTimeout : public conform::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_NE(Create(), nullptr);
    list = Item(1010);
  }
  static void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  LRESULT Count() const { return SendMessageA(list, LB_GETCOUNT, 0, 0); }

  // What the sending thread saw.
  struct Outcome {
    LRESULT returned = -1;
    DWORD error = 0;
    DWORD_PTR result = 12345;
    DWORD ms = 0;
  };
  // Sends one line to the list from a worker with `timeout`.
  std::unique_ptr<Worker> SendLine(UINT timeout, Outcome& out) {
    HWND target = list;
    return std::make_unique<Worker>([target, timeout, &out]() -> DWORD {
      DWORD start = GetTickCount();
      SetLastError(0);
      out.returned = SendMessageTimeoutA(target, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kLine), SMTO_NORMAL,
                                         timeout, &out.result);
      out.error = GetLastError();
      out.ms = GetTickCount() - start;
      return 0;
    });
  }

  HWND list = nullptr;
};

TEST_F(SendTimeout, AnAnswerInTimeIsReturnedAsSendMessageReturnsIt) {
  Outcome out;
  auto w = SendLine(10000, out);
  HANDLE h = w->handle();
  while (MsgWaitForMultipleObjects(1, &h, FALSE, 10000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) Drain();
  ASSERT_EQ(w->Join(), 0u);
  EXPECT_NE(out.returned, 0);
  EXPECT_EQ(out.result, 0u);  // the index of the first line
  EXPECT_EQ(Count(), 1);
}

TEST_F(SendTimeout, GivesUpAfterTheTimeOutAndAMessageNotYetTakenIsWithdrawn) {
  Outcome out;
  auto w = SendLine(100, out);
  // This thread does not look at its queue: the sender waits in vain.
  ASSERT_EQ(w->Join(), 0u);
  EXPECT_EQ(out.returned, 0);
  EXPECT_EQ(out.error, static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(out.ms, 90u);
  EXPECT_LT(out.ms, 5000u);
  Drain();
  EXPECT_EQ(Count(), 0) << "a message given up before it was taken was carried out";
  // The queue goes on working.
  auto again = SendLine(10000, out);
  HANDLE h = again->handle();
  while (MsgWaitForMultipleObjects(1, &h, FALSE, 10000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) Drain();
  EXPECT_NE(out.returned, 0);
  EXPECT_EQ(Count(), 1);
}

// A procedure that takes its time over WM_APP.
LRESULT CALLBACK Slow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
WNDPROC g_listProc = nullptr;
bool g_slowEnded = false;
LRESULT CALLBACK Slow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_APP) return CallWindowProcA(g_listProc, hwnd, msg, wp, lp);
  Sleep(1500);
  g_slowEnded = true;
  return 5;
}

TEST_F(SendTimeout, AMessageAlreadyBeingCarriedOutRunsToItsEnd) {
  g_slowEnded = false;
  g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Slow)));
  HWND target = list;
  std::atomic<DWORD> ms{0};
  Worker w([target, &ms]() -> DWORD {
    DWORD start = GetTickCount();
    DWORD_PTR result = 0;
    LRESULT r = SendMessageTimeoutA(target, WM_APP, 0, 0, SMTO_NORMAL, 300, &result);
    DWORD error = GetLastError();
    ms = GetTickCount() - start;
    return r == 0 && error == ERROR_TIMEOUT ? 0 : 1;
  });
  HANDLE h = w.handle();
  // Taken at once; the sender is let go while the procedure still runs.
  while (!g_slowEnded && MsgWaitForMultipleObjects(1, &h, FALSE, 10000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) Drain();
  EXPECT_TRUE(g_slowEnded);
  EXPECT_EQ(w.Join(), 0u);
  EXPECT_LT(ms.load(), 1400u) << "the sender waited for the procedure's end";
  SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_listProc));
}

TEST_F(SendTimeout, ToADestroyedWindowFailsAtOnce) {
  HWND target = list;
  DestroyWindow(dlg);
  dlg = nullptr;
  Worker w([target]() -> DWORD {
    DWORD_PTR result = 0;
    DWORD start = GetTickCount();
    LRESULT r = SendMessageTimeoutA(target, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 10000, &result);
    return r == 0 && GetTickCount() - start < 5000 ? 0 : 1;
  });
  EXPECT_EQ(w.Join(), 0u);
}

}  // namespace
