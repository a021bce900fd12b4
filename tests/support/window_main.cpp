// SPDX-License-Identifier: MIT
// The main of the test programs that drive windows on our layer: the main thread becomes the
// window thread before any test runs, as user32's process entry makes it for the program.
// On Windows GoogleTest's own main serves, since the system needs no start.
#include <gtest/gtest.h>
#include <u32/layer.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!u32::InitApplication(argc, argv)) return 2;
  int rc = RUN_ALL_TESTS();
  u32::ShutdownApplication();
  return rc;
}
