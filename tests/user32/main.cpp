// SPDX-License-Identifier: MIT
// The window thread is the test program's main thread, as it is the program's.
#include <gtest/gtest.h>
#include <u32/layer.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!u32::InitApplication(argc, argv)) return 2;
  int rc = RUN_ALL_TESTS();
  u32::ShutdownApplication();
  return rc;
}
