// SPDX-License-Identifier: MIT
// The dialog manager: the first focus, Tab and Shift+Tab over the tab stops, arrow keys in
// a radio group, Enter and Escape as commands, the default button, WM_NEXTDLGCTL, and the
// modal loop that hands the keys it takes from the queue to the dialog manager.
#include "conform.h"

#include <utility>
#include <vector>

namespace {

class DialogManager : public conform::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_NE(Create(), nullptr);
    commands.clear();
  }
  void TearDown() override {
    Shift(false);
    DialogTest::TearDown();
  }
  // IsDialogMessage reads the shift key from the thread's keyboard state.
  static void Shift(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
  }
  std::vector<int> Walk(int steps) {
    std::vector<int> ids;
    for (int i = 0; i < steps; ++i) {
      EXPECT_TRUE(Key(VK_TAB));
      ids.push_back(FocusId());
    }
    return ids;
  }
};

TEST_F(DialogManager, FocusStartsOnTheFirstTabStop) { EXPECT_EQ(FocusId(), 1000); }

TEST_F(DialogManager, TabFollowsTheTabStopsInCreationOrderAndWraps) {
  EXPECT_EQ(Walk(7), (std::vector<int>{1001, 1007, 1008, 1009, 1010, 1000, 1001}));
  // The lists have LBS_NOTIFY: each tells its parent when it gains and loses the focus.
  std::vector<std::pair<int, int>> seen;
  for (const auto& c : commands) seen.emplace_back(c.id, c.code);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                      {1007, LBN_SETFOCUS}, {1007, LBN_KILLFOCUS}, {1010, LBN_SETFOCUS}, {1010, LBN_KILLFOCUS}}));
}

TEST_F(DialogManager, ShiftTabWalksBack) {
  Shift(true);
  EXPECT_EQ(Walk(7), (std::vector<int>{1010, 1009, 1008, 1007, 1001, 1000, 1010}));
}

TEST_F(DialogManager, EscapeIsIdCancel) {
  EXPECT_TRUE(Key(VK_ESCAPE));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, IDCANCEL);
  EXPECT_EQ(commands[0].code, BN_CLICKED);
}

// Enter presses the push button the dialog manager has moved the focus to, which it made
// the default button; elsewhere it is the dialog's default command, IDOK (the dialog has
// no default button of its own).
struct EnterCase {
  const char* name;
  int focus;
  WORD command;
};

class Enter : public DialogManager, public testing::WithParamInterface<EnterCase> {};

TEST_P(Enter, GivesTheCommand) {
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(GetParam().focus)), TRUE);
  ASSERT_EQ(FocusId(), GetParam().focus);
  commands.clear();
  EXPECT_TRUE(Key(VK_RETURN));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, GetParam().command);
  EXPECT_EQ(commands[0].code, BN_CLICKED);
}

INSTANTIATE_TEST_SUITE_P(Focus, Enter,
                         testing::Values(EnterCase{"OnBegin", 1008, 1008}, EnterCase{"OnStop", 1009, 1009},
                                         EnterCase{"OnAList", 1010, IDOK}, EnterCase{"OnARadio", 1004, IDOK}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DialogManager, DefaultStartsAtIdOkAndFollowsTheTabToAPushButton) {
  EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
  Walk(2);  // Right, then the status list
  EXPECT_TRUE(Key(VK_TAB));
  ASSERT_EQ(FocusId(), 1008);
  EXPECT_EQ(GetWindowLongPtrA(Item(1008), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG_PTR>(BS_DEFPUSHBUTTON));
  commands.clear();
  EXPECT_TRUE(Key(VK_RETURN));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, 1008);
}

// A focus set by SetFocus alone is no move of the dialog manager's: the push button does
// not become the default, and Enter stays IDOK.
TEST_F(DialogManager, EnterAfterAPlainSetFocusOnAPushButtonIsIdOk) {
  SetFocus(Item(1008));
  ASSERT_EQ(FocusId(), 1008);
  EXPECT_TRUE(Key(VK_RETURN));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].id, IDOK);
}

TEST_F(DialogManager, ArrowsMoveWithinTheRadioGroupAndCheckWhatTheyReach) {
  SetFocus(Item(1003));
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(FocusId(), 1004);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(Key(VK_RIGHT));
  EXPECT_EQ(FocusId(), 1005);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(Key(VK_UP));
  EXPECT_EQ(FocusId(), 1004);
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_TRUE(Key(VK_DOWN));
  EXPECT_EQ(FocusId(), 1006);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1006), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(DialogManager, KeysForAnotherDialogAreNotTaken) {
  HWND other = dlg;
  std::vector<BYTE> second = builder.Ex();
  HWND dlg2 = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(second.data()),
                                         nullptr, &Proc, 0);
  ASSERT_NE(dlg2, nullptr);
  MSG msg{};
  msg.hwnd = GetDlgItem(dlg2, 1000);
  msg.message = WM_KEYDOWN;
  msg.wParam = VK_ESCAPE;
  EXPECT_FALSE(IsDialogMessageA(other, &msg));
  EXPECT_TRUE(commands.empty());
  DestroyWindow(dlg2);
}

TEST_F(DialogManager, NextDlgCtlMovesForwardBackOrToAGivenControl) {
  SendMessageA(dlg, WM_NEXTDLGCTL, 0, FALSE);
  EXPECT_EQ(FocusId(), 1001);
  SendMessageA(dlg, WM_NEXTDLGCTL, 1, FALSE);
  EXPECT_EQ(FocusId(), 1000);
  SendMessageA(dlg, WM_NEXTDLGCTL, 1, FALSE);
  EXPECT_EQ(FocusId(), 1010);
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(1008)), TRUE);
  EXPECT_EQ(FocusId(), 1008);
  std::vector<std::pair<int, int>> seen;
  for (const auto& c : commands) seen.emplace_back(c.id, c.code);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1010, LBN_SETFOCUS}, {1010, LBN_KILLFOCUS}}));
}

// The modal loop hands the keys it takes out of the queue to the dialog manager: a key
// posted to the focused control during WM_INITDIALOG ends the dialog through IDCANCEL.
HWND g_modal = nullptr;

INT_PTR CALLBACK EscapeOnStart(HWND hDlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    g_modal = hDlg;
    SetFocus(GetDlgItem(hDlg, 1010));
    PostMessageA(GetDlgItem(hDlg, 1010), WM_KEYDOWN, VK_ESCAPE, 1);
    return FALSE;
  }
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(hDlg, LOWORD(wp) == IDCANCEL ? 40 : 41);
    return TRUE;
  }
  return FALSE;
}

TEST(ModalLoop, APostedEscapeEndsTheDialog) {
  DlgBuilder builder;
  builder.items = MainDialogItems();
  std::vector<BYTE> image = builder.Ex();
  // Should the key be lost, IDOK ends the run after a while, and the result says so.
  conform::Handle ended(conform::NewEvent(true, false));
  conform::Worker guard([&]() -> DWORD {
    if (WaitForSingleObject(ended, 10000) == WAIT_TIMEOUT) PostMessageA(g_modal, WM_COMMAND, IDOK, 0);
    return 0;
  });
  EXPECT_EQ(DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr,
                                    &EscapeOnStart, 0),
            40);
  SetEvent(ended);
}

}  // namespace
