// SPDX-License-Identifier: MIT
// Waits: what the layer does with arguments Windows forbids. What Windows itself does with
// events and waits is stated in the Win32 behaviour tests.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Windows forbids the same handle twice in one wait; the layer refuses it rather than
// wait for an object it would count twice.
TEST(WaitMultiple, TheSameHandleTwiceIsRefused) {
  HANDLE a = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE twice[] = {a, a};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(a);
}

}  // namespace
