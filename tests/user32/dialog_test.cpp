// SPDX-License-Identifier: MIT
// Dialogs from templates and the dialog manager, driven through Qt as a user would and
// through the messages the program sends.
#include "dlgbuilder.h"

#include <gtest/gtest.h>
#include <u32/layer.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QImage>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>
#include <QItemSelectionModel>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Seen {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};

std::vector<Seen> g_seen;
BOOL g_initResult = TRUE;

// Ends the dialog on IDOK and IDCANCEL, as the framework's default handlers do.
INT_PTR CALLBACK RecordingProc(HWND hDlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETFONT || msg == WM_INITDIALOG || msg == WM_COMMAND || msg == WM_CLOSE) g_seen.push_back({msg, wp, lp});
  if (msg == WM_INITDIALOG) return g_initResult;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(hDlg, LOWORD(wp));
    return TRUE;
  }
  return FALSE;
}

std::vector<Seen> Commands() {
  std::vector<Seen> out;
  for (const auto& s : g_seen)
    if (s.msg == WM_COMMAND) out.push_back(s);
  return out;
}

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_initResult = TRUE;
    builder.items = MainDialogItems();
  }
  void TearDown() override {
    if (dlg && IsWindow(dlg)) DestroyWindow(dlg);
  }
  HWND Create() {
    image = builder.Ex();
    dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr,
                                     &RecordingProc, 77);
    return dlg;
  }
  HWND Item(int id) { return GetDlgItem(dlg, id); }
  QWidget* W(int id) { return u32::WidgetOf(Item(id)); }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* target = u32::WidgetOf(GetFocus());
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
  }

  DlgBuilder builder;
  std::vector<BYTE> image;
  HWND dlg = nullptr;
};

TEST_F(Dialog, ControlsComeFromTheTemplateInOrder) {
  ASSERT_NE(Create(), nullptr);
  char buf[64];
  GetWindowTextA(dlg, buf, sizeof buf);
  EXPECT_STREQ(buf, "Vantrel");
  GetClassNameA(dlg, buf, sizeof buf);
  EXPECT_STREQ(buf, "#32770");
  std::vector<DlgItem> items = MainDialogItems();
  HWND child = GetWindow(dlg, GW_CHILD);
  for (const auto& it : items) {
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetDlgCtrlID(child), static_cast<int>(it.id));
    GetClassNameA(child, buf, sizeof buf);
    EXPECT_STREQ(buf, it.classOrdinal == 0x80 ? "Button" : "ListBox");
    GetWindowTextA(child, buf, sizeof buf);
    EXPECT_EQ(buf, it.title);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE)), it.style);
    EXPECT_EQ(GetParent(child), dlg);
    child = GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrA(dlg, GWL_EXSTYLE)), WS_EX_APPWINDOW);
  EXPECT_EQ(dynamic_cast<QGroupBox*>(W(-1))->title(), "Move");
  EXPECT_NE(dynamic_cast<QRadioButton*>(W(1003)), nullptr);
  EXPECT_NE(dynamic_cast<QPushButton*>(W(1008)), nullptr);
  EXPECT_NE(dynamic_cast<QListView*>(W(1010)), nullptr);
}

TEST_F(Dialog, PlainTemplateGivesTheSameDialog) {
  image = builder.Plain();
  dlg = CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr,
                                   &RecordingProc, 0);
  ASSERT_NE(dlg, nullptr);
  EXPECT_NE(GetDlgItem(dlg, 1010), nullptr);
  char buf[16];
  GetWindowTextA(GetDlgItem(dlg, 1006), buf, sizeof buf);
  EXPECT_STREQ(buf, "Bottom");
}

TEST_F(Dialog, DialogUnitsFollowTheFontsBaseUnits) {
  ASSERT_NE(Create(), nullptr);
  SIZE base = u32::DialogBaseUnits(dlg);
  // DejaVu Sans at 8 pt (11 px): 7 x 13, against MS Sans Serif's 6 x 13 on Windows.
  EXPECT_EQ(base.cx, 7);
  EXPECT_EQ(base.cy, 13);
  RECT rc;
  GetClientRect(dlg, &rc);
  EXPECT_EQ(rc.right, (173 * base.cx + 2) / 4);
  EXPECT_EQ(rc.bottom, (207 * base.cy + 4) / 8);
  RECT unit{7, 111, 114, 89};
  MapDialogRect(dlg, &unit);
  QWidget* list = W(1007);
  EXPECT_EQ(list->x(), unit.left);
  EXPECT_EQ(list->y(), unit.top);
  EXPECT_EQ(list->width(), unit.right);
  EXPECT_EQ(list->height(), unit.bottom);
  // Fixed size, with a close box but no minimise or maximise box.
  QWidget* top = u32::WidgetOf(dlg);
  EXPECT_EQ(top->minimumSize(), top->maximumSize());
  Qt::WindowFlags f = top->windowFlags();
  EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(f & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
}

TEST_F(Dialog, FontThenInitDialogWithTheInitParameterThenFocusOnFirstTabStop) {
  ASSERT_NE(Create(), nullptr);
  ASSERT_GE(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_SETFONT));
  EXPECT_NE(g_seen[0].wp, 0u);
  EXPECT_EQ(g_seen[1].msg, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(g_seen[1].lp, 77);
  EXPECT_EQ(reinterpret_cast<HWND>(g_seen[1].wp), Item(1000));
  EXPECT_EQ(GetFocus(), Item(1000));
  EXPECT_EQ(SendMessageA(Item(1000), WM_GETFONT, 0, 0), static_cast<LRESULT>(g_seen[0].wp));
}

TEST_F(Dialog, InitDialogReturningFalseLeavesTheFocusAlone) {
  g_initResult = FALSE;
  SetFocus(nullptr);
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Dialog, TabWalksTabStopsInCreationOrderAndWraps) {
  ASSERT_NE(Create(), nullptr);
  std::vector<int> walked;
  for (int i = 0; i < 7; ++i) {
    walked.push_back(GetDlgCtrlID(GetFocus()));
    Key(Qt::Key_Tab);
  }
  EXPECT_EQ(walked, (std::vector<int>{1000, 1001, 1007, 1008, 1009, 1010, 1000}));
  // The walk ended on 1001; Shift+Tab goes back and wraps the other way.
  std::vector<int> back;
  for (int i = 0; i < 3; ++i) {
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    back.push_back(GetDlgCtrlID(GetFocus()));
  }
  EXPECT_EQ(back, (std::vector<int>{1000, 1010, 1009}));
}

TEST_F(Dialog, AutoRadioClickChecksItAndClearsTheRestOfItsGroup) {
  ASSERT_NE(Create(), nullptr);
  for (int id : {1003, 1004, 1005, 1006}) EXPECT_EQ(IsDlgButtonChecked(dlg, id), BST_UNCHECKED);
  QTest::mouseClick(W(1003), Qt::LeftButton);
  QTest::mouseClick(W(1006), Qt::LeftButton);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1006), BST_CHECKED);
  EXPECT_TRUE(dynamic_cast<QRadioButton*>(W(1006))->isChecked());
  EXPECT_FALSE(dynamic_cast<QRadioButton*>(W(1003))->isChecked());
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[1].wp, MAKEWPARAM(1006, BN_CLICKED));
  EXPECT_EQ(reinterpret_cast<HWND>(cmds[1].lp), Item(1006));
}

TEST_F(Dialog, ArrowKeysMoveWithinTheRadioGroupAndCheck) {
  ASSERT_NE(Create(), nullptr);
  SetFocus(Item(1003));
  Key(Qt::Key_Down);
  EXPECT_EQ(GetFocus(), Item(1004));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), BST_CHECKED);
  Key(Qt::Key_Up);
  EXPECT_EQ(GetFocus(), Item(1003));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1003), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg, 1004), BST_UNCHECKED);
}

TEST_F(Dialog, ClickOnAPushButtonNotifiesTheParent) {
  ASSERT_NE(Create(), nullptr);
  QTest::mouseClick(W(1008), Qt::LeftButton);
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wp, MAKEWPARAM(1008, BN_CLICKED));
  EXPECT_EQ(reinterpret_cast<HWND>(cmds[0].lp), Item(1008));
}

// --- the focus cue ----------------------------------------------------------------------

// A keyboard move of the focus marks the control it lands on, as the dotted rectangle does
// on Windows: the control is drawn differently from the same control without the focus.
struct CueCase {
  const char* name;
  int target;                                  // where the move lands
  std::function<void(HWND dlg)> before, move;  // set-up, then the keyboard move
};

void PrintTo(const CueCase& c, std::ostream* os) { *os << c.name; }

class FocusCue : public Dialog, public ::testing::WithParamInterface<CueCase> {
 protected:
  // The focus is drawn only in the active window, as on any desktop.
  void Activate() {
    QWidget* top = u32::WidgetOf(dlg);
    top->show();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  }
  static QImage Look(QWidget* w) { return w->grab().toImage(); }
};

void Tab(HWND) { QTest::keyClick(u32::WidgetOf(GetFocus()), Qt::Key_Tab); }

TEST_P(FocusCue, KeyboardMoveDrawsTheFocusFrame) {
  ASSERT_NE(Create(), nullptr);
  Activate();
  if (GetParam().before) GetParam().before(dlg);
  GetParam().move(dlg);
  HWND target = Item(GetParam().target);
  ASSERT_EQ(GetFocus(), target);
  u32::FlushViews();
  ASSERT_TRUE(W(GetParam().target)->hasFocus());
  QImage focused = Look(W(GetParam().target));
  // The same control once the focus is elsewhere.
  SetFocus(Item(GetParam().target == 1009 ? 1000 : 1009));
  QImage unfocused = Look(W(GetParam().target));
  EXPECT_FALSE(focused == unfocused) << "no focus frame on control " << GetParam().target;
}

INSTANTIATE_TEST_SUITE_P(
    Moves, FocusCue,
    ::testing::Values(
        CueCase{"InitialFocusOnTheFirstTabStop", 1000, nullptr, [](HWND) {}},
        CueCase{"TabToAPushButton", 1001, nullptr, Tab},
        CueCase{"TabToAnEmptyList", 1007, nullptr, [](HWND d) { Tab(d); Tab(d); }},
        CueCase{"TabToAListWithALine", 1007,
                [](HWND d) { SendDlgItemMessageA(d, 1007, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Mouse detected")); },
                [](HWND d) { Tab(d); Tab(d); }},
        CueCase{"ShiftTabBackToTheLastList", 1010, nullptr,
                [](HWND) { QTest::keyClick(u32::WidgetOf(GetFocus()), Qt::Key_Backtab, Qt::ShiftModifier); }},
        CueCase{"ArrowToARadioButton", 1004, [](HWND d) { SetFocus(GetDlgItem(d, 1003)); },
                [](HWND) { QTest::keyClick(u32::WidgetOf(GetFocus()), Qt::Key_Down); }},
        CueCase{"NextDlgCtlMessage", 1001, nullptr, [](HWND d) { SendMessageA(d, WM_NEXTDLGCTL, 0, FALSE); }},
        CueCase{"NextDlgCtlToAGivenControl", 1008, nullptr,
                [](HWND d) { SendMessageA(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, 1008)), TRUE); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FocusCue, KeyboardFocusOnAListSelectsNothingAndAClickStillSelects) {
  ASSERT_NE(Create(), nullptr);
  HWND list = Item(1007);
  for (const char* s : {"Mouse detected", "Create Reading", "8"})
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  u32::FlushViews();
  Activate();
  Tab(dlg);
  Tab(dlg);
  ASSERT_EQ(GetFocus(), list);
  u32::FlushViews();
  auto* view = dynamic_cast<QListView*>(W(1007));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_FALSE(view->selectionModel()->hasSelection());
  // The list's focus notifications (LBS_NOTIFY) are the only commands so far.
  auto selChanges = [] {
    std::vector<Seen> out;
    for (const auto& c : Commands())
      if (HIWORD(c.wp) == LBN_SELCHANGE) out.push_back(c);
    return out;
  };
  EXPECT_TRUE(selChanges().empty()) << "LBN_SELCHANGE without a choice";
  // The user's click on the first line, where the focus came in, chooses it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
  auto cmds = selChanges();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wp, MAKEWPARAM(1007, LBN_SELCHANGE));
}

// --- what the window system may still do to a fixed-size dialog -------------------------

struct StateCase {
  const char* name;
  Qt::WindowStates state;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class LargerState : public Dialog, public ::testing::WithParamInterface<StateCase> {};

// A maximise or fullscreen the dialog never offered (Qt's own Wayland title bar offers it
// anyway) ends with the dialog back at its size and still there.
TEST_P(LargerState, EndsWithTheDialogBackAtItsSize) {
  ASSERT_NE(Create(), nullptr);
  QWidget* top = u32::WidgetOf(dlg);
  top->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
  RECT before;
  GetClientRect(dlg, &before);
  const QSize size = top->size();
  top->windowHandle()->setWindowStates(GetParam().state);
  if (GetParam().state & Qt::WindowMaximized) {
    // Lifted at once, before a compositor answers: it insists on the size it maximises to.
    EXPECT_GT(top->maximumWidth(), size.width());
  }
  EXPECT_TRUE(u32::PumpUntil([&] {
    return !(top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && top->size() == size &&
           top->minimumSize() == size && top->maximumSize() == size;
  }, 5000)) << "state " << top->windowState() << ", size " << top->width() << "x" << top->height();
  ASSERT_TRUE(IsWindow(dlg));
  RECT after;
  GetClientRect(dlg, &after);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
}

INSTANTIATE_TEST_SUITE_P(WindowSystem, LargerState,
                         ::testing::Values(StateCase{"Maximised", Qt::WindowMaximized},
                                           StateCase{"FullScreen", Qt::WindowFullScreen},
                                           StateCase{"MaximisedAndFullScreen", Qt::WindowMaximized | Qt::WindowFullScreen}),
                         [](const auto& info) { return std::string(info.param.name); });

// What each key does with the focus on a given control: the command it produces.
struct KeyCase {
  const char* name;
  int focus;
  int key;
  WPARAM command;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class DialogKeys : public Dialog, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeys, ProduceTheWindowsCommand) {
  ASSERT_NE(Create(), nullptr);
  // Moved as the dialog manager moves it, so that a push button becomes the default.
  SendMessageA(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(GetParam().focus)), TRUE);
  g_seen.clear();  // a list's LBN_SETFOCUS
  Key(GetParam().key);
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wp, GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(
    EnterAndEscape, DialogKeys,
    ::testing::Values(KeyCase{"EnterOnPushButtonPressesIt", 1009, Qt::Key_Return, MAKEWPARAM(1009, BN_CLICKED)},
                      KeyCase{"KeypadEnterOnPushButton", 1000, Qt::Key_Enter, MAKEWPARAM(1000, BN_CLICKED)},
                      KeyCase{"EnterOnListIsIdOk", 1007, Qt::Key_Return, MAKEWPARAM(IDOK, BN_CLICKED)},
                      KeyCase{"EscapeOnListIsIdCancel", 1010, Qt::Key_Escape, MAKEWPARAM(IDCANCEL, BN_CLICKED)},
                      KeyCase{"EscapeOnButtonIsIdCancel", 1008, Qt::Key_Escape, MAKEWPARAM(IDCANCEL, BN_CLICKED)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dialog, DefaultButtonTakesEnterWhenTheFocusIsNotOnAPushButton) {
  builder.items[9].style |= BS_DEFPUSHBUTTON;  // STOP
  ASSERT_NE(Create(), nullptr);
  SetFocus(Item(1007));
  g_seen.clear();
  Key(Qt::Key_Return);
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wp, MAKEWPARAM(1009, BN_CLICKED));
}

INT_PTR RunModal(const std::vector<BYTE>& image, const std::function<void(HWND)>& whileRunning) {
  static std::function<void(HWND)> action;
  action = whileRunning;
  auto proc = [](HWND hDlg, UINT msg, WPARAM wp, LPARAM lp) -> INT_PTR {
    if (msg == WM_INITDIALOG) {
      // Act once the modal loop runs.
      PostMessageA(hDlg, WM_USER + 7, 0, 0);
      return TRUE;
    }
    if (msg == WM_USER + 7) {
      action(hDlg);
      return TRUE;
    }
    return RecordingProc(hDlg, msg, wp, lp);
  };
  return DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(image.data()), nullptr, proc, 0);
}

TEST_F(Dialog, ModalRunReturnsTheEndDialogResultAndDestroysTheDialog) {
  HWND seen = nullptr;
  INT_PTR r = RunModal(builder.Ex(), [&](HWND h) {
    seen = h;
    EXPECT_TRUE(u32::WidgetOf(h)->isVisible());
    EndDialog(h, 42);
  });
  EXPECT_EQ(r, 42);
  EXPECT_FALSE(IsWindow(seen));
}

TEST_F(Dialog, CloseBoxBecomesIdCancel) {
  INT_PTR r = RunModal(builder.Ex(), [](HWND h) { u32::WidgetOf(h)->close(); });
  EXPECT_EQ(r, IDCANCEL);
  ASSERT_FALSE(g_seen.empty());
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wp, MAKEWPARAM(IDCANCEL, BN_CLICKED));
}

TEST_F(Dialog, EscapeEndsTheModalRun) {
  INT_PTR r = RunModal(builder.Ex(), [](HWND h) {
    QTest::keyClick(u32::WidgetOf(GetFocus()), Qt::Key_Escape);
  });
  EXPECT_EQ(r, IDCANCEL);
}

TEST_F(Dialog, TemplateThatCannotBeUsedGivesMinusOne) {
  builder.items[0].classOrdinal = 0;
  builder.items[0].className = "NoSuchClass";
  EXPECT_EQ(RunModal(builder.Ex(), [](HWND h) { EndDialog(h, 1); }), -1);
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, nullptr, nullptr, &RecordingProc, 0), -1);
}

TEST_F(Dialog, EndDialogDuringInitDialogNeverShowsIt) {
  std::vector<BYTE> img = builder.Ex();
  auto proc = [](HWND hDlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) EndDialog(hDlg, 5);
    return FALSE;
  };
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(img.data()), nullptr, proc, 0), 5);
}

// --- list boxes ------------------------------------------------------------------------

class ListBox : public Dialog {
 protected:
  void SetUp() override {
    Dialog::SetUp();
    ASSERT_NE(Create(), nullptr);
    list = Item(1010);
  }
  LRESULT Send(UINT msg, WPARAM wp = 0, const char* text = nullptr) {
    return SendMessageA(list, msg, wp, reinterpret_cast<LPARAM>(text));
  }
  HWND list = nullptr;
};

// The list box cases that Windows shares are in tests/win32/user32 (run on Wine too); a
// null string is a fault of the caller, which our list refuses rather than crash on.
TEST_F(ListBox, AddingANullStringFails) {
  EXPECT_EQ(Send(LB_ADDSTRING, 0, nullptr), LB_ERR);
  EXPECT_EQ(Send(LB_GETCOUNT), 0);
}

TEST_F(ListBox, ViewCatchesUpLazily) {
  Send(LB_ADDSTRING, 0, "one");
  Send(LB_ADDSTRING, 0, "two");
  EXPECT_TRUE(u32::ViewLines(list).empty());  // not per message
  EXPECT_TRUE(u32::PumpUntil([&] { return u32::ViewLines(list).size() == 2; }, 2000));
  Send(LB_RESETCONTENT);
  Send(LB_ADDSTRING, 0, "three");
  u32::FlushViews();
  EXPECT_EQ(u32::ViewLines(list), (std::vector<std::string>{"three"}));
}

TEST_F(ListBox, RefreshObserverSeesWhatEachRefreshShows) {
  std::vector<std::vector<std::string>> seen;
  u32::SetViewRefreshObserver([&](HWND h) {
    EXPECT_EQ(h, list);
    seen.push_back(u32::ViewLines(h));
  });
  Send(LB_ADDSTRING, 0, "one");
  Send(LB_ADDSTRING, 0, "two");
  u32::FlushViews();
  Send(LB_RESETCONTENT);
  u32::FlushViews();
  u32::FlushViews();  // nothing changed: no refresh
  u32::SetViewRefreshObserver(nullptr);
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"one", "two"}, {}}));
}

TEST_F(ListBox, UserSelectionNotifiesWithLbsNotify) {
  for (const char* s : {"a", "b", "c"}) Send(LB_ADDSTRING, 0, s);
  u32::FlushViews();
  auto* view = dynamic_cast<QListView*>(W(1010));
  u32::WidgetOf(dlg)->show();
  view->setCurrentIndex(view->model()->index(1, 0));
  EXPECT_EQ(Send(LB_GETCURSEL), 1);
  auto cmds = Commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wp, MAKEWPARAM(1010, LBN_SELCHANGE));
}

// --- what a screen reader hears of a list --------------------------------------------------

struct Heard {
  QAccessible::Event type;
  int row;
  std::string text;
  bool operator==(const Heard&) const = default;
};

void PrintTo(const Heard& h, std::ostream* os) { *os << "{" << h.type << ", " << h.row << ", " << h.text << "}"; }

class ListBoxHeard : public ListBox {
 protected:
  void SetUp() override {
    ListBox::SetUp();
    u32::SetAccessibleEventObserver([this](QAccessibleEvent* e) {
      QAccessibleInterface* row = e->accessibleInterface();
      ASSERT_NE(row, nullptr);
      ASSERT_NE(row->parent(), nullptr);
      EXPECT_EQ(row->parent()->object(), W(1010)) << "an event about something other than the list's lines";
      heard.push_back({e->type(), row->parent()->indexOfChild(row), row->text(QAccessible::Name).toStdString()});
    });
  }
  void TearDown() override {
    u32::SetAccessibleEventObserver(nullptr);
    ListBox::TearDown();
  }
  QAccessibleInterface* Line(int i) { return QAccessible::queryAccessibleInterface(W(1010))->child(i); }
  std::vector<Heard> heard;
};

TEST_F(ListBoxHeard, EachNewLineIsAnnouncedOnceWithItsText) {
  Send(LB_ADDSTRING, 0, "Mouse detected");
  EXPECT_TRUE(heard.empty()) << "announced per message, not per refresh";
  u32::FlushViews();
  EXPECT_EQ(heard, (std::vector<Heard>{{QAccessible::ObjectCreated, 0, "Mouse detected"}}));
  heard.clear();
  Send(LB_ADDSTRING, 0, "Create Reading");
  Send(LB_ADDSTRING, 0, "9");
  u32::FlushViews();
  u32::FlushViews();
  EXPECT_EQ(heard, (std::vector<Heard>{{QAccessible::ObjectCreated, 1, "Create Reading"},
                                       {QAccessible::ObjectCreated, 2, "9"}}));
}

// The reader empties the list and adds a report's bytes, thousands of times a second. A
// screen reader hears the lines that changed between two refreshes, once, and the lines
// it has already found stay the same objects, so walking the list never meets a line
// that has gone away.
TEST_F(ListBoxHeard, ManyReportsBetweenTwoRefreshesAreOneChangeOfTheLinesThatDiffer) {
  const int kBytes = 8;
  for (int i = 0; i < kBytes; ++i) Send(LB_ADDSTRING, 0, "7");
  u32::FlushViews();
  std::vector<QAccessible::Id> ids;
  for (int i = 0; i < kBytes; ++i) ids.push_back(QAccessible::uniqueId(Line(i)));
  heard.clear();
  for (int report = 0; report < 2000; ++report) {
    Send(LB_RESETCONTENT);
    for (int i = 0; i < kBytes; ++i) Send(LB_ADDSTRING, 0, std::to_string(i % 2 ? 7 : report % 256).c_str());
  }
  u32::FlushViews();
  // The last report is 207 7 207 7 ...: the even lines changed, the odd ones did not.
  std::vector<Heard> want;
  for (int i = 0; i < kBytes; i += 2) want.push_back({QAccessible::NameChanged, i, "207"});
  EXPECT_EQ(heard, want);
  for (int i = 0; i < kBytes; ++i) {
    EXPECT_EQ(QAccessible::uniqueId(Line(i)), ids[i]) << "line " << i << " became another object";
    EXPECT_EQ(Line(i)->text(QAccessible::Name).toStdString(), i % 2 ? "7" : "207");
  }
}

TEST_F(ListBoxHeard, LinesThatGoAreAnnouncedBeforeTheyGo) {
  for (const char* s : {"a", "b", "c", "d"}) Send(LB_ADDSTRING, 0, s);
  u32::FlushViews();
  heard.clear();
  Send(LB_RESETCONTENT);
  Send(LB_ADDSTRING, 0, "a");
  Send(LB_ADDSTRING, 0, "x");
  u32::FlushViews();
  EXPECT_EQ(heard, (std::vector<Heard>{{QAccessible::ObjectDestroyed, 3, "d"},
                                       {QAccessible::ObjectDestroyed, 2, "c"},
                                       {QAccessible::NameChanged, 1, "x"}}));
  EXPECT_EQ(u32::ViewLines(list), (std::vector<std::string>{"a", "x"}));
}

}  // namespace
