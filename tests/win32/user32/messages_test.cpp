// SPDX-License-Identifier: MIT
// The thread's message queue: messages other threads send are carried out only where the
// window's thread looks at its queue (PeekMessage, GetMessage, the modal loop), never in
// WaitForSingleObject; MsgWaitForMultipleObjects returns for new input of the kinds asked
// for; PeekMessage takes, leaves and filters posted messages.
#include "conform.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

using conform::Handle;
using conform::NewEvent;
using conform::Worker;

const char* const kSent = "sent";
const char* const kPosted = "posted";

class Queue : public conform::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();  // hidden, so that no painting or activation joins the queue
    ASSERT_NE(Create(), nullptr);
    list = Item(1010);
    Drain();
  }
  void TearDown() override {
    Drain();
    DialogTest::TearDown();
  }
  // Carries out and dispatches whatever is waiting.
  static void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  // Looks at the queue, carrying out what is sent, until the worker has ended.
  static DWORD PumpUntilDone(Worker& worker, DWORD ms = 20000) {
    HANDLE h = worker.handle();
    DWORD start = GetTickCount();
    for (;;) {
      DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, 100, QS_SENDMESSAGE);
      if (r == WAIT_OBJECT_0) return worker.Join();
      MSG m;
      PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
      if (GetTickCount() - start > ms) return WAIT_TIMEOUT;
    }
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    LRESULT n = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char buf[64] = {};
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      out.push_back(buf);
    }
    return out;
  }
  // A worker that sends one line to the list and ends with the send's result.
  Worker* SendOneLine() {
    HWND target = list;
    sender = std::make_unique<Worker>([target]() -> DWORD {
      return static_cast<DWORD>(SendMessageA(target, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kSent)));
    });
    return sender.get();
  }
  // Waits until the send has reached the queue, without looking at the queue.
  static void AwaitSendQueued() {
    for (int i = 0; i < 2000 && !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE); ++i) Sleep(1);
  }

  HWND list = nullptr;
  std::unique_ptr<Worker> sender;
};

TEST_F(Queue, WaitForSingleObjectCarriesOutNoSentMessage) {
  Handle never(NewEvent(true, false));
  Worker* w = SendOneLine();
  EXPECT_EQ(WaitForSingleObject(never, 300), static_cast<DWORD>(WAIT_TIMEOUT));
  HANDLE both[] = {never, w->handle()};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 200), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0) << "carried out inside a kernel32 wait";
  EXPECT_EQ(WaitForSingleObject(w->handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the sender must still be blocked";
  // Looking at the queue carries it out, and the sender gets the list's answer.
  EXPECT_EQ(PumpUntilDone(*w), 0u);
  EXPECT_EQ(Lines(), (std::vector<std::string>{kSent}));
}

TEST_F(Queue, PeekMessageCarriesOutSentMessagesAndReturnsNoneForThem) {
  Worker* w = SendOneLine();
  AwaitSendQueued();
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(Lines(), (std::vector<std::string>{kSent}));
  EXPECT_EQ(w->Join(), 0u);
}

// A sent message is carried out before any posted one is handed out, whatever the order
// they came in; with PM_QS_SENDMESSAGE only the sent one is carried out.
TEST_F(Queue, SentMessagesComeBeforePostedOnes) {
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 4, 0, 0));
  Worker* w = SendOneLine();
  AwaitSendQueued();
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE));
  EXPECT_EQ(Lines(), (std::vector<std::string>{kSent}));
  EXPECT_EQ(w->Join(), 0u);
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, dlg);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 4));
}

// A system message with a pointer in it cannot be posted: the text could be gone by the
// time the message is taken out.
TEST_F(Queue, SystemMessagesWithPointersAreNotPosted) {
  for (UINT msg : {static_cast<UINT>(LB_ADDSTRING), static_cast<UINT>(WM_SETTEXT)}) {
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(list, msg, 0, reinterpret_cast<LPARAM>(kPosted))) << msg;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY)) << msg;
  }
  Drain();
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
}

TEST_F(Queue, ManySendsAreCarriedOutInOrderWithTheirResults) {
  constexpr int kCount = 500;
  std::vector<LRESULT> results(kCount, -1);
  HWND target = list;
  Worker w([&results, target]() -> DWORD {
    for (int i = 0; i < kCount; ++i) {
      std::string line = std::to_string(i);
      results[i] = SendMessageA(target, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    return 0;
  });
  EXPECT_EQ(PumpUntilDone(w), 0u);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(results[i], i);
    EXPECT_EQ(lines[i], std::to_string(i));
  }
}

TEST_F(Queue, SendToADestroyedWindowFailsAtOnce) {
  HWND gone = list;
  DestroyWindow(dlg);
  dlg = nullptr;
  DWORD error = 0;
  Worker w([&]() -> DWORD {
    SetLastError(0);
    LRESULT r = SendMessageA(gone, LB_GETCOUNT, 0, 0);
    error = GetLastError();
    return static_cast<DWORD>(r);
  });
  EXPECT_EQ(w.Join(5000), 0u);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// --- MsgWaitForMultipleObjects ---------------------------------------------------------

TEST_F(Queue, MsgWaitReturnsTheObjectTheTimeOutOrTheInput) {
  Handle set(NewEvent(true, true)), unset(NewEvent(true, false));
  HANDLE objects[] = {unset, set};
  EXPECT_EQ(MsgWaitForMultipleObjects(2, objects, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, objects, FALSE, 50, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 1, 0, 0));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, objects, FALSE, 1000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
}

TEST_F(Queue, MsgWaitIgnoresKindsOutsideItsMask) {
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 1, 0, 0));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_SENDMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
  Worker* w = SendOneLine();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0) << "the wait itself carries nothing out";
  EXPECT_EQ(PumpUntilDone(*w), 0u);
}

// Input counts as new until the thread has looked at its queue: once PeekMessage has seen
// a posted message and left it there, a wait no longer returns for it.
TEST_F(Queue, MsgWaitReturnsOnlyForNewInput) {
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 2, 0, 0));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_APP, WM_APP + 99, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 3, 0, 0));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_POSTMESSAGE), WAIT_OBJECT_0);
}

TEST_F(Queue, MsgWaitForAllNeedsEveryObjectAndThenInput) {
  Handle a(NewEvent(true, true)), b(NewEvent(true, false));
  HANDLE both[] = {a, b};
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 1, 0, 0));
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, 100, QS_POSTMESSAGE), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(b);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, both, TRUE, 100, QS_POSTMESSAGE), WAIT_OBJECT_0);
}

// --- PeekMessage and GetMessage on posted messages ---------------------------------------

TEST_F(Queue, PostedMessagesComeOutInOrderAndNoRemoveLeavesThem) {
  for (UINT i = 0; i < 3; ++i) ASSERT_TRUE(PostMessageA(dlg, WM_APP + i, i, 10 + i));
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
  for (UINT i = 0; i < 3; ++i) {
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, dlg);
    EXPECT_EQ(m.message, WM_APP + i);
    EXPECT_EQ(m.wParam, i);
    EXPECT_EQ(m.lParam, static_cast<LPARAM>(10 + i));
  }
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

struct FilterCase {
  const char* name;
  bool byWindow;  // filter on the list rather than on no window
  UINT first, last;
  std::vector<UINT> taken;  // in the order PeekMessage gives them out
};

class PeekFilter : public Queue, public testing::WithParamInterface<FilterCase> {};

// Posted: WM_APP+1 and WM_APP+3 to the dialog, WM_APP+2 to the list.
TEST_P(PeekFilter, TakesOnlyWhatPassesTheFilter) {
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(list, WM_APP + 2, 0, 0));
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 3, 0, 0));
  const FilterCase& c = GetParam();
  HWND window = c.byWindow ? list : nullptr;
  std::vector<UINT> taken;
  MSG m;
  while (PeekMessageA(&m, window, c.first, c.last, PM_REMOVE)) taken.push_back(m.message);
  EXPECT_EQ(taken, c.taken);
  Drain();
}

INSTANTIATE_TEST_SUITE_P(
    Filters, PeekFilter,
    testing::Values(FilterCase{"All", false, 0, 0, {WM_APP + 1, WM_APP + 2, WM_APP + 3}},
                    FilterCase{"Range", false, WM_APP + 2, WM_APP + 3, {WM_APP + 2, WM_APP + 3}},
                    FilterCase{"OneMessage", false, WM_APP + 3, WM_APP + 3, {WM_APP + 3}},
                    FilterCase{"Window", true, 0, 0, {WM_APP + 2}},
                    FilterCase{"WindowAndRangeMissing", true, WM_APP + 3, WM_APP + 9, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Queue, GetMessageReturnsPostedMessagesThenFalseForQuit) {
  ASSERT_TRUE(PostMessageA(dlg, WM_APP + 5, 7, 0));
  PostQuitMessage(3);
  MSG m;
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 5));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Queue, GetMessageCarriesOutSendsWhileItWaits) {
  Worker* w = SendOneLine();
  HWND target = dlg;
  // Posts once the send has been answered, so GetMessage has something to return.
  Worker poster([w, target]() -> DWORD {
    WaitForSingleObject(w->handle(), 20000);
    PostMessageA(target, WM_APP + 7, 0, 0);
    return 0;
  });
  MSG m;
  EXPECT_EQ(GetMessageA(&m, nullptr, WM_APP + 7, WM_APP + 7), TRUE);
  EXPECT_EQ(Lines(), (std::vector<std::string>{kSent}));
  EXPECT_EQ(w->Join(), 0u);
}

// A modal dialog's loop carries out what a worker sends to the dialog's lists.
std::atomic<HWND> g_modalDlg{nullptr};
std::atomic<int> g_sentDuringModal{0};

INT_PTR CALLBACK ModalWithSender(HWND hDlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_modalDlg = hDlg;
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
    EndDialog(hDlg, 9);
    return TRUE;
  }
  return FALSE;
}

TEST(ModalLoopSends, AreCarriedOutWhileTheDialogRuns) {
  DlgBuilder builder;
  builder.items = MainDialogItems();
  builder.style &= ~WS_VISIBLE;  // the modal run shows it all the same
  std::vector<BYTE> image = builder.Ex();
  g_modalDlg = nullptr;
  g_sentDuringModal = 0;
  Worker w([]() -> DWORD {
    for (int i = 0; i < 2000 && !g_modalDlg; ++i) Sleep(5);
    for (int i = 0; i < 100; ++i)
      if (SendDlgItemMessageA(g_modalDlg, 1007, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("line")) == i)
        ++g_sentDuringModal;
    LRESULT count = SendDlgItemMessageA(g_modalDlg, 1007, LB_GETCOUNT, 0, 0);
    PostMessageA(g_modalDlg, WM_COMMAND, IDCANCEL, 0);
    return static_cast<DWORD>(count);
  });
  EXPECT_EQ(DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr,
                                    &ModalWithSender, 0),
            9);
  EXPECT_EQ(w.Join(), 100u);
  EXPECT_EQ(g_sentDuringModal.load(), 100);
}

}  // namespace
