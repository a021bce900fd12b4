// SPDX-License-Identifier: MIT
// Handle values and the last error.
#include <gtest/gtest.h>
#include <k32/layer.h>

#include <set>
#include <thread>

namespace {

// Each event is closed before the next is created, so a table that recycled freed values would
// soon repeat one.
TEST(Handles, ValuesAreNeverGivenOutTwice) {
  std::set<HANDLE> seen;
  for (int i = 0; i < 1000; ++i) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(seen.insert(event).second) << "value given out again";
    ASSERT_TRUE(CloseHandle(event));
  }
}

TEST(Handles, AClosedHandleStaysInvalid) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  // Opened after the close to tempt the layer into reusing the value. If it did, the stale handle
  // would name this event and the calls below would succeed on it.
  HANDLE later = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(later, event);

  SetLastError(0);
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(later);
}

TEST(Handles, NullAndInvalidHandleValueAreNeverValid) {
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
    EXPECT_FALSE(SetEvent(bad));
  }
}

TEST(Handles, OpenHandlesListsWhatIsOpen) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // An entry with the right handle but another kind also counts as not found.
  auto contains = [](HANDLE h) {
    for (const k32::OpenHandle& open : k32::OpenHandles())
      if (open.handle == h) return open.kind == k32::ObjectKind::Event;
    return false;
  };
  EXPECT_TRUE(contains(event));
  CloseHandle(event);
  EXPECT_FALSE(contains(event));
}

TEST(Handles, DuplicateKeepsTheObjectAliveAfterTheFirstClose) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The copy is a second handle to one event, so closing the first must not destroy it. The event
  // is manual-reset, and the zero timeout makes the wait a plain check that SetEvent got through.
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, 0));
  EXPECT_NE(copy, event);
  CloseHandle(event);
  EXPECT_TRUE(SetEvent(copy));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
  CloseHandle(copy);
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(1234);
  // The new thread must start at 0, not inherit 1234, and its own 99 must not show here
  // afterwards. The join makes reading other well-defined.
  DWORD other = 0;
  std::thread([&] {
    other = GetLastError();
    SetLastError(99);
  }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
