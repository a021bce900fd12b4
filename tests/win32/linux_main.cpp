// SPDX-License-Identifier: MIT
// On Linux the window system must be started on the main thread before any window exists,
// as a Windows program's C runtime has it ready before main; the tests themselves need
// nothing of it.
#include <gtest/gtest.h>
#include <u32/layer.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!u32::InitApplication(argc, argv)) return 2;
  int rc = RUN_ALL_TESTS();
  u32::ShutdownApplication();
  return rc;
}
