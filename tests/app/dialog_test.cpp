// SPDX-License-Identifier: MIT
// The dialog as the user first meets it: its controls, keyboard, icons, painting while
// minimised, and the ways it ends.
#include "app_test.h"

#include <QAccessible>
#include <QApplication>
#include <QWidget>

namespace {

class DialogTest : public AppTest {};

std::string TextOf(HWND h) {
  char buf[256] = {};
  ::GetWindowTextA(h, buf, sizeof buf);
  return buf;
}

std::string ClassOf(HWND h) {
  char buf[256] = {};
  ::GetClassNameA(h, buf, sizeof buf);
  return buf;
}

int VisibleTopLevelWidgets() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) ++n;
  return n;
}

TEST_F(DialogTest, OpensWithItsElevenControlsEmptyListsNoRadioCheckedAndFocusOnLeft) {
  TestDlg dlg;
  RunDialog(dlg, [&] {
    EXPECT_EQ(TextOf(dlg.m_hWnd), "Vantrel");
    std::vector<HWND> children;
    for (HWND h = ::GetWindow(dlg.m_hWnd, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT))
      children.push_back(h);
    ASSERT_EQ(children.size(), std::size(kControls));
    for (size_t i = 0; i < children.size(); ++i) {
      SCOPED_TRACE("child " + std::to_string(i));
      EXPECT_EQ(static_cast<WORD>(::GetDlgCtrlID(children[i])), static_cast<WORD>(kControls[i].id));
      EXPECT_EQ(ClassOf(children[i]), kControls[i].className);
      EXPECT_EQ(TextOf(children[i]), kControls[i].caption);
      EXPECT_EQ(static_cast<DWORD>(::GetWindowLongPtrA(children[i], GWL_STYLE)), kControls[i].style);
    }
    EXPECT_EQ(dlg.m_listStatus.GetCount(), 0);
    EXPECT_EQ(dlg.m_listReport.GetCount(), 0);
    for (CButton* radio : {&dlg.m_radioUp, &dlg.m_radioLeft, &dlg.m_radioRight, &dlg.m_radioBottom})
      EXPECT_EQ(radio->GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(FocusId(), IDC_BUTTON_LEFT);
  });
}

// The template gives the lists no caption; a screen reader still names them, and nothing
// on screen changes for it (their window text stays empty, checked above).
TEST_F(DialogTest, TheListsHaveAccessibleNames) {
  TestDlg dlg;
  RunDialog(dlg, [&] {
    for (auto [id, name] : {std::pair{IDC_LIST_STATUS, "Status"}, std::pair{IDC_LIST_REPORT, "Report"}}) {
      QAccessibleInterface* list = QAccessible::queryAccessibleInterface(u32::WidgetOf(Item(dlg, id)));
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(list->role(), QAccessible::List);
      EXPECT_EQ(list->text(QAccessible::Name).toStdString(), name);
      for (QAccessible::Text t : {QAccessible::Description, QAccessible::Help, QAccessible::Value, QAccessible::Accelerator})
        EXPECT_EQ(list->text(t).toStdString(), "") << "text " << t;
    }
  });
}

TEST_F(DialogTest, TabWalksTheTabStopsInTemplateOrderAndWraps) {
  TestDlg dlg;
  RunDialog(dlg, [&] {
    ASSERT_EQ(FocusId(), IDC_BUTTON_LEFT);
    std::vector<int> visited;
    for (int i = 0; i < 6; ++i) {
      PressKey(Qt::Key_Tab);
      visited.push_back(FocusId());
    }
    EXPECT_EQ(visited, (std::vector<int>{IDC_BUTTON_RIGHT, IDC_LIST_STATUS, IDC_BEGIN, IDC_STOP, IDC_LIST_REPORT,
                                         IDC_BUTTON_LEFT}));
  });
}

TEST_F(DialogTest, ClickingBottomAfterUpLeavesOnlyBottomChecked) {
  TestDlg dlg;
  RunDialog(dlg, [&] {
    Click(dlg.m_radioUp.m_hWnd);
    ASSERT_TRUE(WaitFor([&] { return dlg.m_radioUp.GetCheck() == BST_CHECKED; }));
    Click(dlg.m_radioBottom.m_hWnd);
    ASSERT_TRUE(WaitFor([&] { return dlg.m_radioBottom.GetCheck() == BST_CHECKED; }));
    EXPECT_EQ(dlg.m_radioUp.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dlg.m_radioLeft.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dlg.m_radioRight.GetCheck(), BST_UNCHECKED);
  });
}

TEST_F(DialogTest, EightMembersAreBoundAndLaterExchangesChangeNoBinding) {
  TestDlg dlg;
  const std::pair<CWnd*, int> bindings[] = {
      {&dlg.m_listReport, IDC_LIST_REPORT}, {&dlg.m_listStatus, IDC_LIST_STATUS},
      {&dlg.m_radioUp, IDC_RADIO_UP},       {&dlg.m_radioRight, IDC_RADIO_RIGHT},
      {&dlg.m_radioBottom, IDC_RADIO_BOTTOM}, {&dlg.m_radioLeft, IDC_RADIO_LEFT},
      {&dlg.m_buttonRight, IDC_BUTTON_RIGHT}, {&dlg.m_buttonLeft, IDC_BUTTON_LEFT},
  };
  for (auto [member, id] : bindings) EXPECT_EQ(member->m_hWnd, nullptr) << id;
  RunDialog(dlg, [&] {
    auto check = [&](const char* when) {
      for (auto [member, id] : bindings) {
        SCOPED_TRACE(std::string(when) + ", control " + std::to_string(id));
        HWND control = Item(dlg, id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(member->m_hWnd, control);
        EXPECT_EQ(CWnd::FromHandlePermanent(control), member);
      }
    };
    check("after OnInitDialog");
    dlg.UpdateData(TRUE);
    check("after saving");
    dlg.UpdateData(FALSE);
    check("after loading again");
  });
  for (auto [member, id] : bindings) EXPECT_EQ(member->m_hWnd, nullptr) << "still attached: " << id;
}

TEST_F(DialogTest, BigSmallAndDragIconAreTheOneApplicationIcon) {
  TestDlg dlg;
  ASSERT_NE(dlg.m_hIcon, nullptr);
  RunDialog(dlg, [&] {
    EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_BIG)), dlg.m_hIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_GETICON, ICON_SMALL)), dlg.m_hIcon);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), dlg.m_hIcon);
  });
}

struct PaintCase {
  int width, height;
  int x, y;
};

class MinimisedPaintTest : public AppTest, public ::testing::WithParamInterface<PaintCase> {};

// The icon is centred with signed arithmetic that truncates toward zero.
TEST_P(MinimisedPaintTest, DrawsTheIconCentredInTheClientArea) {
  const PaintCase c = GetParam();
  TestDlg dlg;
  RunDialog(dlg, [&] {
    ASSERT_EQ(::GetSystemMetrics(SM_CXICON), 32);
    ASSERT_EQ(::GetSystemMetrics(SM_CYICON), 32);
    std::vector<u32::IconDraw> draws;
    u32::SetDrawIconObserver([&](const u32::IconDraw& d) {
      if (d.hwnd == dlg.m_hWnd) draws.push_back(d);
    });
    dlg.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return dlg.IsIconic() != FALSE; }));
    SIZE size{c.width, c.height};
    u32::SetClientSizeOverride(dlg.m_hWnd, &size);
    draws.clear();
    dlg.SendMessage(WM_PAINT);
    u32::SetClientSizeOverride(dlg.m_hWnd, nullptr);
    u32::SetDrawIconObserver(nullptr);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].x, c.x);
    EXPECT_EQ(draws[0].y, c.y);
    EXPECT_EQ(draws[0].icon, dlg.m_hIcon);
  });
}

INSTANTIATE_TEST_SUITE_P(Sizes, MinimisedPaintTest,
                         ::testing::Values(PaintCase{0, 0, -15, -15}, PaintCase{30, 30, 0, 0},
                                           PaintCase{33, 33, 1, 1}, PaintCase{64, 64, 16, 16},
                                           PaintCase{30, 64, 0, 16}, PaintCase{64, 33, 16, 1}),
                         [](const ::testing::TestParamInfo<PaintCase>& info) {
                           auto name = [](long v) { return (v < 0 ? "Minus" : "") + std::to_string(v < 0 ? -v : v); };
                           const PaintCase& c = info.param;
                           return "Client" + std::to_string(c.width) + "x" + std::to_string(c.height) + "At" + name(c.x) + "_" +
                                  name(c.y);
                         });

TEST_F(DialogTest, NotMinimisedTheDialogDrawsNoIconItself) {
  TestDlg dlg;
  RunDialog(dlg, [&] {
    int draws = 0;
    u32::SetDrawIconObserver([&](const u32::IconDraw& d) {
      if (d.hwnd == dlg.m_hWnd) ++draws;
    });
    ASSERT_FALSE(dlg.IsIconic());
    dlg.SendMessage(WM_PAINT);
    u32::SetDrawIconObserver(nullptr);
    EXPECT_EQ(draws, 0);
  });
}

// A push button the dialog manager moves the focus to (Tab, WM_NEXTDLGCTL) becomes the
// default button, and Enter presses it.
TEST_F(DialogTest, EnterOnAPushButtonTabbedToPressesIt) {
  TestDlg dlg;
  RunDialog(dlg, [&] {
    // An ended dialog is hidden at once but lives until its modal loop is back, so it is
    // its visibility that tells whether Enter was taken for OK instead.
    ::SendMessage(dlg.m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(dlg, IDC_BUTTON_LEFT)), TRUE);
    PressKey(Qt::Key_Return);  // "Left" has no handler: nothing happens, the dialog stays
    ASSERT_TRUE(::IsWindowVisible(dlg.m_hWnd));
    PressKey(Qt::Key_Tab);  // "Right"
    PressKey(Qt::Key_Tab);  // the status list
    PressKey(Qt::Key_Tab);  // BEGIN
    ASSERT_EQ(FocusId(), IDC_BEGIN);
    PressKey(Qt::Key_Return);  // BEGIN searches (the bus is empty)
    ASSERT_TRUE(::IsWindowVisible(dlg.m_hWnd));
    EXPECT_EQ(Lines(dlg.m_listStatus), Strings{"Device not detected"});
  });
}

// The ways a user ends the dialog, each ending the program's start hook with no window left.
struct EndCase {
  const char* name;
  std::function<void(CVantrelDlg&)> end;
};

class EndTest : public AppTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, EndsTheDialogAndTheProgramLeavingNoWindow) {
  HWND hDlg = nullptr;
  BOOL result = RunStartHook([&](CVantrelDlg& dlg) {
    hDlg = dlg.m_hWnd;
    GetParam().end(dlg);
  }, After::Ends);
  EXPECT_FALSE(WatchdogFired()) << "the dialog did not end";
  EXPECT_EQ(result, FALSE);
  ASSERT_NE(hDlg, nullptr);
  EXPECT_FALSE(::IsWindow(hDlg));
  EXPECT_EQ(theApp.m_pMainWnd, nullptr);
  EXPECT_EQ(VisibleTopLevelWidgets(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EndTest,
    ::testing::Values(EndCase{"CloseBox", [](CVantrelDlg& dlg) { u32::WidgetOf(dlg.m_hWnd)->close(); }},
                      EndCase{"Escape", [](CVantrelDlg&) { PressKey(Qt::Key_Escape); }},
                      EndCase{"EnterOnTheStatusList",
                              [](CVantrelDlg& dlg) {
                                dlg.m_listStatus.SetFocus();
                                PressKey(Qt::Key_Return);
                              }},
                      EndCase{"EnterOnTheReportList",
                              [](CVantrelDlg& dlg) {
                                dlg.m_listReport.SetFocus();
                                PressKey(Qt::Key_Return);
                              }}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, AModalRunOnATemplateThatDoesNotExistReturnsAtOnce) {
  int before = VisibleTopLevelWidgets();
  CDialog missing(9999);
  EXPECT_EQ(missing.DoModal(), -1);
  EXPECT_EQ(missing.m_hWnd, nullptr);
  EXPECT_EQ(VisibleTopLevelWidgets(), before);
}

// The rows of both maps, each with the handler it calls and how, and where they chain to.
TEST_F(DialogTest, MessageMapsHoldTheirRowsInOrder) {
  struct Row {
    UINT message, code, first, last;
    UINT_PTR sig;
    AFX_PMSG pfn;
  };
  auto rows = [](const AFX_MSGMAP* map) {
    std::vector<Row> out;
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e)
      out.push_back({e->nMessage, e->nCode, e->nID, e->nLastID, e->nSig, e->pfn});
    return out;
  };
  // Names the dialog's handlers from outside, so each row can be held to its own.
  struct DlgProbe : CVantrelDlg {
    using CVantrelDlg::OnBegin;
    using CVantrelDlg::OnClose;
    using CVantrelDlg::OnPaint;
    using CVantrelDlg::OnQueryDragIcon;
    using CVantrelDlg::OnStop;
  };
  // As the map macros store them: a window message's handler as CWnd's, a row with a
  // result with its type erased.
  auto wndHandler = [](void (CVantrelDlg::*pfn)()) {
    return static_cast<AFX_PMSG>(static_cast<void (CWnd::*)()>(pfn));
  };
  TestDlg dlg;
  const AFX_MSGMAP* map = dlg.GetMessageMap();
  std::vector<Row> got = rows(map);
  const Row want[] = {
      {WM_PAINT, 0, 0, 0, AfxSig_vv, wndHandler(&DlgProbe::OnPaint)},
      {WM_QUERYDRAGICON, 0, 0, 0, AfxSig_hv, AfxPmsgFrom(static_cast<HCURSOR (CWnd::*)()>(&DlgProbe::OnQueryDragIcon))},
      {WM_CLOSE, 0, 0, 0, AfxSig_vv, wndHandler(&DlgProbe::OnClose)},
      {WM_COMMAND, BN_CLICKED, IDC_BEGIN, IDC_BEGIN, AfxSig_vv, static_cast<AFX_PMSG>(&DlgProbe::OnBegin)},
      {WM_COMMAND, BN_CLICKED, IDC_STOP, IDC_STOP, AfxSig_vv, static_cast<AFX_PMSG>(&DlgProbe::OnStop)}};
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message, want[i].message) << i;
    EXPECT_EQ(got[i].code, want[i].code) << i;
    EXPECT_EQ(got[i].first, want[i].first) << i;
    EXPECT_EQ(got[i].last, want[i].last) << i;
    EXPECT_EQ(got[i].sig, want[i].sig) << i;
    EXPECT_TRUE(got[i].pfn == want[i].pfn) << "row " << i << " calls another handler";
  }
  // The base map is the dialog framework's: it carries OK and Cancel.
  const AFX_MSGMAP* base = map->pfnGetBaseMap();
  EXPECT_NE(AfxFindMessageEntry(base->lpEntries, WM_COMMAND, 0, IDOK), nullptr);
  EXPECT_NE(AfxFindMessageEntry(base->lpEntries, WM_COMMAND, 0, IDCANCEL), nullptr);

  struct AppProbe : CVantrelApp {
    using CVantrelApp::GetMessageMap;
  };
  // Named through the probe, called on the real object.
  const AFX_MSGMAP* (CVantrelApp::*getMap)() const = &AppProbe::GetMessageMap;
  const AFX_MSGMAP* appMap = (theApp.*getMap)();
  std::vector<Row> appRows = rows(appMap);
  ASSERT_EQ(appRows.size(), 1u);
  EXPECT_EQ(appRows[0].message, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(appRows[0].code, 0u);
  EXPECT_EQ(appRows[0].first, 0xE146u);
  EXPECT_EQ(appRows[0].last, 0xE146u);
  EXPECT_EQ(appRows[0].sig, static_cast<UINT_PTR>(AfxSig_vv));
  EXPECT_TRUE(appRows[0].pfn == static_cast<AFX_PMSG>(&CWinApp::OnHelp));
  EXPECT_TRUE(theApp.OnCmdMsg(ID_HELP, CN_COMMAND));
}

}  // namespace
