// SPDX-License-Identifier: MIT
// The window thread's message queue: posted messages through PeekMessage and GetMessage,
// their filters, WM_QUIT, and MsgWaitForMultipleObjects / GetQueueStatus returning only
// for new input of the kinds asked for.
#include "main_dialog.h"

#include <gtest/gtest.h>
#include <u32/layer.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class Queue : public MainDialogTest {
 protected:
  void SetUp() override {
    MainDialogTest::SetUp();
    Empty();
  }
  void TearDown() override {
    Empty();
    MainDialogTest::TearDown();
  }
  static void Empty() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

};

TEST_F(Queue, PostedMessagesArePeekedInOrderAndRemovedOnlyWithPmRemove) {
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 1, 11, 12));
  ASSERT_TRUE(PostMessageA(list, WM_USER + 2, 21, 22));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.hwnd, dlg);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_EQ(msg.wParam, 11u);
  EXPECT_EQ(msg.lParam, 12);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, list);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

struct FilterCase {
  const char* name;
  int window;  // 0: none, 1: the dialog, 2: the list, -1: messages to no window
  UINT first, last;
  UINT flags;
  int expected;  // index of the message found (0: to the dialog, 1: to the list), -1: none
};

class QueueFilter : public Queue, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(QueueFilter, TakesTheFirstMatchingMessage) {
  const FilterCase& c = GetParam();
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(list, WM_USER + 5, 1, 0));
  HWND filter = c.window == 1 ? dlg : c.window == 2 ? list : c.window == -1 ? reinterpret_cast<HWND>(-1) : nullptr;
  MSG msg{};
  BOOL got = PeekMessageA(&msg, filter, c.first, c.last, c.flags | PM_REMOVE);
  if (c.expected < 0) {
    EXPECT_FALSE(got);
  } else {
    ASSERT_TRUE(got);
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, QueueFilter,
    ::testing::Values(FilterCase{"NoFilter", 0, 0, 0, 0, 0},
                      FilterCase{"ChildWindow", 2, 0, 0, 0, 1},
                      FilterCase{"ParentTakesItsChildsMessages", 1, WM_USER + 5, WM_USER + 5, 0, 1},
                      FilterCase{"Range", 0, WM_USER + 2, WM_USER + 9, 0, 1},
                      FilterCase{"RangeMatchingNothing", 0, WM_USER + 2, WM_USER + 4, 0, -1},
                      FilterCase{"InvertedRangeExcludesTheMiddle", 0, WM_USER + 5, WM_USER + 1, 0, 0},
                      FilterCase{"OnlyMessagesToNoWindow", -1, 0, 0, 0, -1},
                      FilterCase{"PostedKindAsked", 0, 0, 0, PM_QS_POSTMESSAGE, 0},
                      FilterCase{"OnlySentMessagesAsked", 0, 0, 0, PM_QS_SENDMESSAGE, -1}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(Queue, WmQuitComesAfterThePostedMessagesWhateverTheFilter) {
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 1, 0, 0));
  PostQuitMessage(3);
  MSG msg{};
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  ASSERT_TRUE(PeekMessageA(&msg, dlg, WM_USER + 7, WM_USER + 8, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Queue, InvalidWindowFilterFails) {
  HWND gone = list;
  DestroyWindow(dlg);
  MSG msg{};
  SetLastError(0);
  EXPECT_FALSE(PeekMessageA(&msg, gone, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0);
  EXPECT_EQ(GetMessageA(&msg, gone, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(Queue, DispatchMessageCallsTheWindowProcedure) {
  static std::atomic<int> seen{0};
  seen = 0;
  SetWindowLongPtrA(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m == WM_USER + 4) return seen += static_cast<int>(w), 42;
                      return DefDlgProcA(h, m, w, l);
                    }));
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 4, 5, 0));
  MSG msg{};
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(seen, 0);  // retrieved, not yet dispatched
  EXPECT_FALSE(TranslateMessage(&msg));
  EXPECT_EQ(DispatchMessageA(&msg), 42);
  EXPECT_EQ(seen, 5);
}

TEST_F(Queue, GetMessageCarriesOutSendsWhileItWaitsForAPost) {
  std::atomic<int> sent{0};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
      ++sent;
    }
    PostMessageA(dlg, WM_USER + 6, 0, 0);
  });
  MSG msg{};
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  worker.join();
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 6));
  EXPECT_EQ(sent, 50);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 50);
}

TEST_F(Queue, MsgWaitReturnsOnlyForNewInputOfTheKindsAsked) {
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 1, 0, 0));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_SENDMESSAGE), WAIT_TIMEOUT);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
  // Still in the queue, but no longer new: the wait does not return for it again.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 2, 0, 0));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
  CloseHandle(never);
}

TEST_F(Queue, MsgWaitWakesForAPostFromAnotherThread) {
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    PostMessageA(dlg, WM_USER + 1, 0, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 20000, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
  poster.join();
  CloseHandle(never);
}

TEST_F(Queue, MsgWaitReportsASendWithoutCarryingItOut) {
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("x"));
    returned = true;
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 20000, QS_SENDMESSAGE), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(GetQueueStatus(QS_SENDMESSAGE), static_cast<DWORD>(MAKELONG(0, QS_SENDMESSAGE)));
  MSG msg{};
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE));
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 1);
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(GetQueueStatus(QS_ALLINPUT), 0u);
  CloseHandle(never);
}

TEST_F(Queue, MsgWaitPrefersASignalledObjectToInput) {
  HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, FALSE, TRUE, nullptr)};
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 1, 0, 0));
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
  // The auto-reset event was taken; the input is next.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0 + 2);
  SetEvent(events[0]);
  SetEvent(events[1]);
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 2, 0, 0));
  // Waiting for all: the objects together with the input.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events, TRUE, 0, QS_POSTMESSAGE), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events, TRUE, 30, QS_POSTMESSAGE), WAIT_TIMEOUT);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST_F(Queue, MsgWaitRefusesMoreThanItCanWaitFor) {
  std::vector<HANDLE> handles(MAXIMUM_WAIT_OBJECTS, GetCurrentThread());
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, handles.data(), FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ffc));
  SetLastError(0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bogus, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Queue, GetQueueStatusTellsNewAndCurrentKindsAndMarksThemOld) {
  const UINT kAll = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
  EXPECT_EQ(GetQueueStatus(kAll), 0u);
  ASSERT_TRUE(PostMessageA(dlg, WM_USER + 1, 0, 0));
  const DWORD posted = QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
  EXPECT_EQ(GetQueueStatus(kAll), static_cast<DWORD>(MAKELONG(posted, posted)));
  EXPECT_EQ(GetQueueStatus(kAll), static_cast<DWORD>(MAKELONG(0, posted)));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetQueueStatus(kAll), 0u);
}

TEST_F(Queue, WithNobodyPeekingTheEventLoopDispatchesPostedMessages) {
  static std::atomic<int> seen{0};
  seen = 0;
  SetWindowLongPtrA(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m == WM_USER + 4) return ++seen;
                      return DefDlgProcA(h, m, w, l);
                    }));
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) PostMessageA(dlg, WM_USER + 4, 0, 0);
  });
  poster.join();
  EXPECT_TRUE(u32::PumpUntil([] { return seen == 3; }, 20000));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

}  // namespace
