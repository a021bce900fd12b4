// SPDX-License-Identifier: MIT
// List boxes and buttons answer their messages, and a click tells the parent.
#include "conform.h"

#include <cstring>

namespace {

// Drives a dialog's list box and buttons through window messages. Both fixtures create the dialog
// anew for each test and find its controls by id. The messages are sent, not posted, so the
// answer, the new state and any command to the parent can be checked as soon as the call returns.
// The button tests read those commands from the recorded list, which their set-up empties after
// creation so that it holds only what the test causes.
class ListBox : public conform::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_NE(Create(), nullptr);
    list = Item(1010);
    ASSERT_NE(list, nullptr);
  }
  LRESULT Send(UINT msg, WPARAM wp = 0, const char* text = nullptr) {
    return SendMessageA(list, msg, wp, reinterpret_cast<LPARAM>(text));
  }
  // LB_GETTEXT is not told the buffer's size, so lines read this way must stay under 256
  // characters. The result is compared with LB_ERR before it serves as a length, since LB_ERR is
  // -1.
  std::string Text(int i) {
    char buf[256];
    LRESULT n = SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
    return n == LB_ERR ? "<err>" : std::string(buf, n);
  }
  HWND list = nullptr;
};

TEST_F(ListBox, LinesStayInTheOrderAddedAndAreCopies) {
  char line[8] = "zeta";
  EXPECT_EQ(Send(LB_ADDSTRING, 0, line), 0);
  // The same buffer is overwritten for each line. A list that kept the pointer would show "255"
  // three times.
  std::strcpy(line, "alpha");
  EXPECT_EQ(Send(LB_ADDSTRING, 0, line), 1);
  std::strcpy(line, "255");
  EXPECT_EQ(Send(LB_ADDSTRING, 0, line), 2);
  EXPECT_EQ(Send(LB_GETCOUNT), 3);
  EXPECT_EQ(Text(0), "zeta");
  EXPECT_EQ(Text(1), "alpha");
  EXPECT_EQ(Text(2), "255");
  EXPECT_EQ(Send(LB_GETTEXTLEN, 1), 5);
}

TEST_F(ListBox, IndicesOutsideTheListGiveLbErr) {
  Send(LB_ADDSTRING, 0, "only");
  char buf[16] = "untouched";
  // With one line, 1 is the first index past the end, and -1 becomes the largest WPARAM. The
  // buffer's text must survive, as a failed read writes nothing.
  for (WPARAM bad : {WPARAM{1}, WPARAM{7}, static_cast<WPARAM>(-1)}) {
    EXPECT_EQ(SendMessageA(list, LB_GETTEXT, bad, reinterpret_cast<LPARAM>(buf)), LB_ERR) << bad;
    EXPECT_EQ(Send(LB_GETTEXTLEN, bad), LB_ERR) << bad;
  }
  EXPECT_STREQ(buf, "untouched");
}

TEST_F(ListBox, InsertDeleteResetAndSelection) {
  for (const char* s : {"a", "b", "c"}) Send(LB_ADDSTRING, 0, s);
  EXPECT_EQ(Send(LB_SETCURSEL, 2), 2);
  EXPECT_EQ(Send(LB_INSERTSTRING, 0, "first"), 0);
  EXPECT_EQ(Send(LB_GETCURSEL), 3);  // the selection follows its line
  // An index of -1 appends. The list is now first, a, b, c, last, so the new line has index 4.
  EXPECT_EQ(Send(LB_INSERTSTRING, static_cast<WPARAM>(-1), "last"), 4);
  EXPECT_EQ(Send(LB_INSERTSTRING, 9, "x"), LB_ERR);
  // Deletes "c", the selected line, and returns the number of lines left, 5 - 1 = 4. The selection
  // goes with its line and does not pass to "last", which moves up to index 3.
  EXPECT_EQ(Send(LB_DELETESTRING, 3), 4);
  EXPECT_EQ(Send(LB_GETCURSEL), LB_ERR);
  EXPECT_EQ(Send(LB_DELETESTRING, 4), LB_ERR);
  EXPECT_EQ(Text(0), "first");
  EXPECT_EQ(Text(3), "last");
  EXPECT_EQ(Send(LB_SETCURSEL, 7), LB_ERR);
  Send(LB_RESETCONTENT);
  EXPECT_EQ(Send(LB_GETCOUNT), 0);
  EXPECT_EQ(Send(LB_GETTEXTLEN, 0), LB_ERR);
  EXPECT_EQ(Send(LB_ADDSTRING, 0, "again"), 0);
}

TEST_F(ListBox, AnEmptyLineIsALine) {
  EXPECT_EQ(Send(LB_ADDSTRING, 0, ""), 0);
  EXPECT_EQ(Send(LB_GETCOUNT), 1);
  // A length of 0 tells an empty line from a missing one, which gives LB_ERR.
  EXPECT_EQ(Send(LB_GETTEXTLEN, 0), 0);
  EXPECT_EQ(Text(0), "");
}

class Button : public conform::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_NE(Create(), nullptr);
    commands.clear();
  }
  LRESULT Check(int id) { return SendMessageA(Item(id), BM_GETCHECK, 0, 0); }
};

TEST_F(Button, ClickNotifiesTheParentWithItsIdAndHandle) {
  SendMessageA(Item(1008), BM_CLICK, 0, 0);
  SendMessageA(Item(1009), BM_CLICK, 0, 0);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].id, 1008);
  EXPECT_EQ(commands[0].code, BN_CLICKED);
  EXPECT_EQ(commands[0].from, Item(1008));
  EXPECT_EQ(commands[1].id, 1009);
  EXPECT_EQ(commands[1].from, Item(1009));
}

TEST_F(Button, SetCheckIsWhatGetCheckReportsAndLeavesTheGroupAlone) {
  for (int id : {1003, 1004, 1005, 1006}) EXPECT_EQ(Check(id), BST_UNCHECKED) << id;
  SendMessageA(Item(1004), BM_SETCHECK, BST_CHECKED, 0);
  // Both buttons end up checked: BM_SETCHECK changes only the button it is sent to, and the
  // clearing of the others belongs to a click.
  SendMessageA(Item(1005), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(Check(1004), BST_CHECKED);
  EXPECT_EQ(Check(1005), BST_CHECKED);
  EXPECT_TRUE(commands.empty());  // setting the state is no click
  SendMessageA(Item(1004), BM_SETCHECK, BST_UNCHECKED, 0);
  EXPECT_EQ(Check(1004), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1005), static_cast<UINT>(BST_CHECKED));
}

TEST_F(Button, ClickOnAnAutoRadioButtonChecksOnlyItInItsGroup) {
  SendMessageA(Item(1003), BM_CLICK, 0, 0);
  // This click must also clear 1003, which the first one checked. That clearing sends no command,
  // so two clicks leave exactly two.
  SendMessageA(Item(1006), BM_CLICK, 0, 0);
  EXPECT_EQ(Check(1003), BST_UNCHECKED);
  EXPECT_EQ(Check(1004), BST_UNCHECKED);
  EXPECT_EQ(Check(1005), BST_UNCHECKED);
  EXPECT_EQ(Check(1006), BST_CHECKED);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].id, 1006);
  EXPECT_EQ(commands[1].code, BN_CLICKED);
}

TEST_F(Button, APushButtonHasNoCheck) {
  // A push button ignores the request, so its state still reads as unchecked.
  SendMessageA(Item(1008), BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(Check(1008), BST_UNCHECKED);
}

}  // namespace
