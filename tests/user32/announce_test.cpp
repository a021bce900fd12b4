// SPDX-License-Identifier: MIT
// A list whose new lines a screen reader reads out while the focus stays elsewhere: what the
// layer tells the screen reader, and how often.
#include "dlgbuilder.h"

#include <gtest/gtest.h>
#include <u32/layer.h>
#include <u32/program.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QElapsedTimer>
#include <QWidget>

#include <iterator>
#include <string>
#include <vector>

// This test program's identity: the first list of the dialog reads out its new lines, the
// other stays quiet. Neither gets a name.
namespace {
constexpr u32::AccessibleLabel kLabels[] = {{1007, nullptr, true}};
}
extern const u32::ProgramIdentity u32::kProgramIdentity{nullptr, kLabels, std::size(kLabels)};

namespace {

INT_PTR CALLBACK QuietProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

struct ReadOut {
  std::string text;
  qint64 atMs;
};

class Announcing : public ::testing::Test {
 protected:
  void SetUp() override {
    DlgBuilder builder;
    builder.items = MainDialogItems();
    image = builder.Ex();
    dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr, &QuietProc, 0);
    ASSERT_NE(dlg, nullptr);
    clock.start();
    u32::SetAccessibleEventObserver([this](QAccessibleEvent* e) {
      QAccessibleInterface* iface = e->accessibleInterface();
      ASSERT_NE(iface, nullptr);
      if (iface->role() != QAccessible::Notification) return;
      EXPECT_EQ(e->type(), QAccessible::ObjectShow) << "a screen reader reads a notification out when it is shown";
      readOut.push_back({iface->text(QAccessible::Name).toStdString(), clock.elapsed()});
      interfaces.push_back(iface);
    });
  }
  void TearDown() override {
    u32::SetAccessibleEventObserver(nullptr);
    if (dlg && IsWindow(dlg)) DestroyWindow(dlg);
  }
  void Add(int id, const char* line) { SendDlgItemMessageA(dlg, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line)); }
  QAccessibleInterface* List(int id) {
    return QAccessible::queryAccessibleInterface(u32::WidgetOf(GetDlgItem(dlg, id)));
  }

  std::vector<BYTE> image;
  HWND dlg = nullptr;
  QElapsedTimer clock;
  std::vector<ReadOut> readOut;
  std::vector<QAccessibleInterface*> interfaces;
};

TEST_F(Announcing, EachNewLineIsReadOutAtMostThreeTimesASecondWithoutTakingTheFocus) {
  SetFocus(GetDlgItem(dlg, 1008));
  Add(1007, "Mouse detected");
  EXPECT_TRUE(readOut.empty()) << "read out per message, not per refresh";
  u32::FlushViews();
  ASSERT_EQ(readOut.size(), 1u) << "the first line is read out at once";
  EXPECT_EQ(readOut[0].text, "Mouse detected");

  // Two more lines soon after, in two refreshes: read out together, a third of a second
  // after the first.
  Add(1007, "Create Reading");
  u32::FlushViews();
  Add(1007, "9");
  u32::FlushViews();
  EXPECT_EQ(readOut.size(), 1u);
  ASSERT_TRUE(u32::PumpUntil([&] { return readOut.size() == 2; }, 5000));
  EXPECT_EQ(readOut[1].text, "Create Reading, 9");
  EXPECT_GE(readOut[1].atMs - readOut[0].atMs, 330);

  // Long after, a line is read out at once again.
  u32::PumpUntil([] { return false; }, 400);
  Add(1007, "Terminated reading");
  u32::FlushViews();
  ASSERT_EQ(readOut.size(), 3u);
  EXPECT_EQ(readOut[2].text, "Terminated reading");

  EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 1008));
  // The list is still a list of its four lines: what is read out is none of them.
  QAccessibleInterface* list = List(1007);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  ASSERT_EQ(list->childCount(), 4);
  const char* lines[] = {"Mouse detected", "Create Reading", "9", "Terminated reading"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list->child(i)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->child(i)->text(QAccessible::Name).toStdString(), lines[i]);
  }
  for (QAccessibleInterface* iface : interfaces) {
    EXPECT_EQ(iface->parent(), nullptr);
    EXPECT_EQ(iface->childCount(), 0);
  }
}

TEST_F(Announcing, ManyLinesAtOnceAreOneAnnouncement) {
  Add(1007, "first");
  u32::FlushViews();
  for (int i = 0; i < 200; ++i) Add(1007, std::to_string(i).c_str());
  u32::FlushViews();
  ASSERT_TRUE(u32::PumpUntil([&] { return readOut.size() == 2; }, 5000));
  std::string all;
  for (int i = 0; i < 200; ++i) all += (i ? ", " : "") + std::to_string(i);
  EXPECT_EQ(readOut[1].text, all);
  u32::PumpUntil([] { return false; }, 400);
  EXPECT_EQ(readOut.size(), 2u);
}

TEST_F(Announcing, OtherListsStayQuiet) {
  for (const char* s : {"7", "8", "9"}) Add(1010, s);
  Add(1007, "Mouse detected");
  u32::FlushViews();
  for (int report = 0; report < 20; ++report) {
    SendDlgItemMessageA(dlg, 1010, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < 3; ++i) Add(1010, std::to_string(report + i).c_str());
    SendDlgItemMessageA(dlg, 1010, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("extra"));
    u32::FlushViews();
  }
  u32::PumpUntil([] { return false; }, 400);
  ASSERT_EQ(readOut.size(), 1u);
  EXPECT_EQ(readOut[0].text, "Mouse detected");
}

}  // namespace
