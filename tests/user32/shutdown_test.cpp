// SPDX-License-Identifier: MIT
// The window thread ending while another thread waits in SendMessage: the send fails (0)
// instead of hanging, and later sends fail at once. Its own program, since it ends the
// window thread for good.
#include "dlgbuilder.h"

#include <gtest/gtest.h>
#include <u32/layer.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(WindowThreadEnds, WaitingAndLaterSendsFail) {
  DlgBuilder builder;
  builder.items = MainDialogItems();
  auto image = builder.Ex();
  HWND dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr, nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  HWND list = GetDlgItem(dlg, 1010);
  std::atomic<bool> sending{false}, returned{false};
  LRESULT first = -1, later = -1;
  std::thread sender([&] {
    sending = true;
    first = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("never carried out"));
    returned = true;
    later = SendMessageA(list, LB_GETCOUNT, 0, 0);
  });
  while (!sending) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the send is queued, unanswered
  EXPECT_FALSE(returned);
  u32::ShutdownApplication();
  sender.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(later, 0);
  EXPECT_FALSE(IsWindow(dlg));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!u32::InitApplication(argc, argv)) return 2;
  return RUN_ALL_TESTS();
}
