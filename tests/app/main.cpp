// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <u32/layer.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!u32::InitApplication(argc, argv)) return 1;
  int result = RUN_ALL_TESTS();
  u32::ShutdownApplication();
  return result;
}
