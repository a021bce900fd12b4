// SPDX-License-Identifier: MIT
// Events and waits: reset kinds, time-outs, waits for any and for all objects.
#include "conform.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

using conform::Handle;
using conform::NewEvent;

// Checks how Win32 events behave when threads wait on them, singly and in sets. NewEvent's two
// flags choose manual reset and the initial state. A wait with a time-out of 0 polls without
// blocking, but a satisfied poll also resets an auto-reset event, so the order of the polls within
// a test matters. Where a test starts threads, it joins them before the events they use go out of
// scope.
struct EventCase {
  const char* name;
  bool manual;
  DWORD secondWait;  // what a second poll finds after one satisfied wait
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class EventReset : public testing::TestWithParam<EventCase> {};

TEST_P(EventReset, AWaitConsumesOnlyAnAutoResetEvent) {
  Handle event(NewEvent(GetParam().manual, false));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // The kind decides this poll. The wait above has already reset the auto-reset event, so it times
  // out, while the manual-reset one stays signalled until ResetEvent.
  EXPECT_EQ(WaitForSingleObject(event, 0), GetParam().secondWait);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventReset,
                         testing::Values(EventCase{"auto", false, WAIT_TIMEOUT},
                                         EventCase{"manual", true, WAIT_OBJECT_0}),
                         [](const auto& info) { return info.param.name; });

TEST(Wait, InitiallySignalledEventIsSeen) {
  Handle event(NewEvent(false, true));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

TEST(Wait, TimeOutReturnsAfterTheTimeHasPassed) {
  Handle event(NewEvent(false, false));
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 60), static_cast<DWORD>(WAIT_TIMEOUT));
  // Only a lower bound is checked, since a busy machine may wake the thread late.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));
}

TEST(Wait, WakesWhenAnotherThreadSignals) {
  Handle event(NewEvent(false, false));
  std::thread setter([&] {
    // The pause lets the main thread block first. Should it be slower, the test still holds,
    // because the event stays signalled until a wait consumes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
}

TEST(Wait, AutoResetEventReleasesOneWaiterPerSignal) {
  Handle event(NewEvent(false, false));
  std::atomic<int> released{0};
  // The limit of 2000 ms lets a thread that is never released end without counting, so the joins
  // below return and the count shows the failure.
  std::thread a([&] { if (WaitForSingleObject(event, 2000) == WAIT_OBJECT_0) ++released; });
  std::thread b([&] { if (WaitForSingleObject(event, 2000) == WAIT_OBJECT_0) ++released; });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  SetEvent(event);
  // Leaves a second waiter, if one signal wrongly released both, time to raise the count before it
  // is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(released.load(), 1);
  SetEvent(event);
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(WaitMultiple, AnyReturnsTheLowestSignalledIndex) {
  Handle e0(NewEvent(true, false)), e1(NewEvent(true, true)), e2(NewEvent(true, true));
  HANDLE all[] = {e0, e1, e2};
  // Objects 1 and 2 are both signalled, so a result of WAIT_OBJECT_0 + 2 would mean the array was
  // not searched from its start.
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
}

TEST(WaitMultiple, AllWaitsForEveryObjectAndConsumesNothingBefore) {
  Handle autoEvent(NewEvent(false, true)), manual(NewEvent(true, false));
  HANDLE both[] = {autoEvent, manual};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The auto-reset event must still be signalled: a wait for all takes nothing until it
  // can take everything.
  SetEvent(manual);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  // The completed wait took both objects together: the auto-reset event is now reset, while the
  // manual-reset one still answers a poll.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
}

TEST(WaitMultiple, AllCompletesWhenTheLastObjectIsSignalledLater) {
  // The first event is signalled from the start, so the wait can only be held up by the second.
  Handle a(NewEvent(true, true)), b(NewEvent(false, false));
  HANDLE both[] = {a, b};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(b);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 2000), WAIT_OBJECT_0);
  setter.join();
}

TEST(WaitMultiple, RejectsBadArguments) {
  Handle a(NewEvent(true, true));
  // A plain HANDLE, because the test closes it itself to get a value that names no open object.
  // Nothing may open a handle between the close and the wait, as the system can reuse the value.
  HANDLE closed = NewEvent(true, true);
  CloseHandle(closed);
  HANDLE withClosed[] = {a, closed};
  SetLastError(0);
  // The first object is signalled and would satisfy a wait for any, yet the call must fail: one
  // bad handle spoils the whole array.
  EXPECT_EQ(WaitForMultipleObjects(2, withClosed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HANDLE one[] = {a};
  EXPECT_EQ(WaitForMultipleObjects(0, one, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
