// SPDX-License-Identifier: MIT
// Dialogs from templates: making the dialog and its controls, dialog units, the modal run,
// the default dialog procedure and the dialog manager's keys.
#include "internal.h"
#include "template.h"

#include <u32/layer.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace u32 {

namespace {

// --- dialog units --------------------------------------------------------------------

int MulDiv(int a, int b, int c) {
  long long v = static_cast<long long>(a) * b;
  long long half = c / 2;
  return static_cast<int>(v >= 0 ? (v + half) / c : (v - half) / c);
}

QRect ToPixels(SIZE base, int x, int y, int cx, int cy) {
  return QRect(MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(cx, base.cx, 4), MulDiv(cy, base.cy, 8));
}

// A modal run in progress: its dialog and the loop that runs it.
struct ModalRun {
  HWND dialog;
  QEventLoop* loop;
};

// The modal runs in progress, innermost last.
std::vector<ModalRun>& modalRuns() {
  static std::vector<ModalRun> runs;
  return runs;
}

void EndModalRun(HWND hwnd) {
  for (ModalRun& run : modalRuns())
    if (run.dialog == hwnd) run.loop->quit();
}

bool IsPushButton(const Window* w) {
  if (!w || w->kind != Kind::Button) return false;
  DWORD type = w->style & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The dialog's default command: IDOK until DM_SETDEFID names another.
int DefaultId(const Window* d) { return d->dialog->defId ? d->dialog->defId : IDOK; }

// Moves the focus as the dialog manager does (Tab, the arrow keys, WM_NEXTDLGCTL): a push
// button that takes the focus becomes the default button, so Enter presses it, and a move
// to any other control gives the default look back to the default command's button. A
// plain SetFocus changes no default, as on Windows.
void MoveDialogFocus(Window* d, HWND target, Qt::FocusReason reason) {
  HWND keep = IsPushButton(FindUnlocked(target)) ? target : ChildById(d->hwnd, DefaultId(d));
  for (HWND c : d->children) {
    Window* cw = FindUnlocked(c);
    if (!IsPushButton(cw)) continue;
    DWORD type = c == keep ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    if ((cw->style & BS_TYPEMASK) == type) continue;
    cw->style = (cw->style & ~BS_TYPEMASK) | type;
    SyncButtonWidget(cw);
  }
  MoveFocus(target, reason);
}

HWND CreateFromTemplate(HINSTANCE inst, const void* image, HWND owner, DLGPROC proc, LPARAM param, bool* ok) {
  *ok = false;
  if (!IsWindowThread()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  auto desc = ParseTemplate(image);
  if (!desc || desc->hasMenu || desc->hasClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  for (const auto& it : desc->items) {
    if (!ClassOf(it)) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
  }
  Window* ownerWindow = owner ? Find(owner) : nullptr;
  if (owner && !ownerWindow) return nullptr;

  Window* dlg = NewWindow(Kind::Dialog, nullptr, desc->style & ~WS_VISIBLE, desc->exStyle, 0);
  HWND hDlg = dlg->hwnd;
  dlg->owner = owner;
  dlg->instance = inst;
  dlg->proc = &DefDlgProcA;
  dlg->text = desc->title;
  dlg->dialog = std::make_unique<DialogState>();
  dlg->dialog->dlgProc = proc;
  QFont font = DialogFont(desc->hasFont ? desc->pointSize : 0, desc->weight, desc->italic);
  dlg->dialog->font = RegisterFont(font);
  dlg->dialog->baseUnits = BaseUnitsOf(font);
  SIZE base = dlg->dialog->baseUnits;

  QWidget* top = MakeTopLevelWidget(dlg, ownerWindow ? ownerWindow->widget.data() : nullptr);
  SetWidget(dlg, top);
  top->setFont(font);
  top->setWindowTitle(QString::fromLatin1(desc->title.c_str()));
  QRect client = ToPixels(base, desc->x, desc->y, desc->cx, desc->cy);
  if (desc->style & WS_THICKFRAME)
    top->resize(client.size());
  else
    top->setFixedSize(client.size());
  // Where the dialog first appears is ours to choose: centred on the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect avail = screen->availableGeometry();
    top->move(avail.center() - QPoint(client.width() / 2, client.height() / 2));
  }
  HFONT dlgFont = dlg->dialog->font;
  if (!RunCreateHook(hDlg)) {
    ReleaseFont(dlgFont);
    return nullptr;
  }
  Dispatch(hDlg, WM_SETFONT, reinterpret_cast<WPARAM>(dlg->dialog->font), FALSE);

  for (const auto& it : desc->items) {
    if (!(dlg = FindUnlocked(hDlg))) return nullptr;
    Kind kind = *ClassOf(it);
    Window* c = NewWindow(kind, hDlg, it.style | WS_CHILD, it.exStyle, static_cast<int>(it.id));
    c->instance = inst;
    c->text = it.title;
    c->proc = kind == Kind::Button ? &ButtonProc : &ListBoxProc;
    QWidget* widget = kind == Kind::Button ? MakeButtonWidget(c, top) : MakeListBoxWidget(c, top);
    SetWidget(c, widget);
    widget->setGeometry(ToPixels(base, it.x, it.y, it.cx, it.cy));
    widget->setVisible((it.style & WS_VISIBLE) != 0);
    widget->setEnabled(!(it.style & WS_DISABLED));
    if (kind == Kind::Button && (it.style & BS_TYPEMASK) == BS_GROUPBOX) widget->lower();
    HWND hc = c->hwnd;
    // A control that cannot be made fails the whole dialog, as on Windows.
    if (!RunCreateHook(hc)) {
      DestroyWindow(hDlg);
      return nullptr;
    }
    Dispatch(hc, WM_SETFONT, reinterpret_cast<WPARAM>(FindUnlocked(hDlg)->dialog->font), FALSE);
  }

  // A button the template makes the default names the default command.
  for (HWND c : dlg->children) {
    Window* cw = FindUnlocked(c);
    if (cw && IsPushButton(cw) && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      dlg->dialog->defId = cw->id;
      break;
    }
  }

  HWND firstTab = GetNextDlgTabItem(hDlg, nullptr, FALSE);
  LRESULT init = Dispatch(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param);
  if (!(dlg = FindUnlocked(hDlg))) return nullptr;
  if (init && firstTab && FindUnlocked(firstTab)) MoveFocus(firstTab, Qt::TabFocusReason);
  *ok = true;
  if ((desc->style & WS_VISIBLE) && !dlg->dialog->ended) ShowWindow(hDlg, SW_SHOW);
  return hDlg;
}

Window* DialogWindow(HWND hDlg) {
  Window* w = Find(hDlg);
  if (w && !w->dialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w;
}

bool Eligible(Window* w) { return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED); }

}  // namespace

std::vector<HWND> ControlGroup(HWND parent, HWND item) {
  Window* p = FindUnlocked(parent);
  if (!p) return {};
  const auto& items = p->children;
  auto self = std::find(items.begin(), items.end(), item);
  if (self == items.end()) return {};
  auto first = self;
  while (first != items.begin()) {
    Window* w = FindUnlocked(*first);
    if (w && (w->style & WS_GROUP)) break;
    --first;
  }
  std::vector<HWND> group{*first};
  for (auto it = first + 1; it != items.end(); ++it) {
    Window* w = FindUnlocked(*it);
    if (w && (w->style & WS_GROUP)) break;
    group.push_back(*it);
  }
  return group;
}

bool ModalDialogMessage(MSG* msg) {
  if (modalRuns().empty()) return false;
  HWND hDlg = modalRuns().back().dialog;
  return FindUnlocked(hDlg) && IsDialogMessageA(hDlg, msg);
}

void NoteDialogDestroyed(Window* w) { EndModalRun(w->hwnd); }

SIZE DialogBaseUnits(HWND hDlg) {
  Window* w = DialogWindow(hDlg);
  return w ? w->dialog->baseUnits : SIZE{0, 0};
}

}  // namespace u32

using namespace u32;

HWND CreateDialogIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  bool ok;
  HWND h = CreateFromTemplate(inst, tmpl, owner, proc, param, &ok);
  return ok ? h : nullptr;
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE inst, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  bool ok;
  HWND hDlg = CreateFromTemplate(inst, tmpl, owner, proc, param, &ok);
  if (!ok) {
    if (hDlg && FindUnlocked(hDlg)) DestroyWindow(hDlg);
    return -1;
  }
  Window* w = FindUnlocked(hDlg);
  if (!w) return -1;
  INT_PTR result = 0;
  if (!w->dialog->ended) {
    if (owner && IsWindowEnabled(owner)) EnableWindow(owner, FALSE);
    ShowWindow(hDlg, SW_SHOW);
    QEventLoop loop;
    modalRuns().push_back({hDlg, &loop});
    while ((w = FindUnlocked(hDlg)) && !w->dialog->ended) loop.exec();
    modalRuns().pop_back();
    if (owner && FindUnlocked(owner)) EnableWindow(owner, TRUE);
  }
  if ((w = FindUnlocked(hDlg))) {
    result = w->dialog->result;
    DestroyWindow(hDlg);
  }
  return result;
}

BOOL EndDialog(HWND hDlg, INT_PTR result) {
  Window* w = DialogWindow(hDlg);
  if (!w) return FALSE;
  w->dialog->ended = true;
  w->dialog->result = result;
  if (w->widget) w->widget->hide();
  w->style &= ~WS_VISIBLE;
  EndModalRun(hDlg);
  return TRUE;
}

LRESULT DefDlgProcA(HWND hDlg, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hDlg);
  if (!w) return 0;
  if (!w->dialog) return DefWindowProcA(hDlg, msg, wp, lp);
  if (DLGPROC proc = w->dialog->dlgProc) {
    INT_PTR handled = proc(hDlg, msg, wp, lp);
    if (!(w = FindUnlocked(hDlg))) return handled;
    switch (msg) {
      // These answer through the procedure's return value itself.
      case WM_INITDIALOG:
      case WM_QUERYDRAGICON:
        return handled;
    }
    if (handled) return w->dialog->msgResult;
  } else if (msg == WM_INITDIALOG) {
    return TRUE;
  }
  switch (msg) {
    case WM_CLOSE:
      SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case DM_GETDEFID:
      return MAKELONG(DefaultId(w), DC_HASDEFID);
    case DM_SETDEFID:
      w->dialog->defId = static_cast<int>(wp);
      return TRUE;
    case WM_NEXTDLGCTL: {
      bool back = !lp && wp != 0;
      HWND target = lp ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(hDlg, GetFocus(), back);
      if (target) MoveDialogFocus(w, target, back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return 0;
    }
    case WM_GETDLGCODE:
      return 0;
  }
  return DefWindowProcA(hDlg, msg, wp, lp);
}

HWND GetDlgItem(HWND hDlg, int id) {
  HWND h = ChildById(hDlg, id);
  if (!h) SetLastError(Exists(hDlg) ? ERROR_CONTROL_ID_NOT_FOUND : ERROR_INVALID_WINDOW_HANDLE);
  return h;
}

int GetDlgCtrlID(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && w->parent ? w->id : 0;
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL previous) {
  Window* d = Find(hDlg);
  if (!d) return nullptr;
  const auto& items = d->children;
  if (items.empty()) return nullptr;
  int n = static_cast<int>(items.size());
  int at = hCtl ? static_cast<int>(std::find(items.begin(), items.end(), hCtl) - items.begin()) : n;
  if (at == n) at = previous ? 0 : n - 1;  // no current control: start from either end
  for (int step = 1; step <= n; ++step) {
    int i = ((previous ? at - step : at + step) % n + n) % n;
    Window* w = FindUnlocked(items[i]);
    if (Eligible(w) && (w->style & WS_TABSTOP)) return items[i];
  }
  return hCtl;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL previous) {
  Window* d = Find(hDlg);
  if (!d || d->children.empty()) return nullptr;
  // A control outside the dialog walks the first item's group.
  const auto& items = d->children;
  HWND from = std::find(items.begin(), items.end(), hCtl) != items.end() ? hCtl : items.front();
  std::vector<HWND> group = ControlGroup(hDlg, from);
  int size = static_cast<int>(group.size());
  int at = static_cast<int>(std::find(group.begin(), group.end(), from) - group.begin());
  for (int step = 1; step <= size; ++step) {
    HWND h = group[((at + (previous ? -step : step)) % size + size) % size];
    if (Eligible(FindUnlocked(h))) return h;
  }
  return hCtl;
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check) {
  HWND h = GetDlgItem(hDlg, id);
  if (!h) return FALSE;
  SendMessageA(h, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id) {
  HWND h = GetDlgItem(hDlg, id);
  return h ? static_cast<UINT>(SendMessageA(h, BM_GETCHECK, 0, 0)) : 0;
}

BOOL MapDialogRect(HWND hDlg, LPRECT rc) {
  Window* w = DialogWindow(hDlg);
  if (!w || !rc) return FALSE;
  SIZE b = w->dialog->baseUnits;
  *rc = RECT{MulDiv(rc->left, b.cx, 4), MulDiv(rc->top, b.cy, 8), MulDiv(rc->right, b.cx, 4),
             MulDiv(rc->bottom, b.cy, 8)};
  return TRUE;
}

LONG GetDialogBaseUnits() {
  SIZE b = BaseUnitsOf(DialogFont(0, 0, false));
  return MAKELONG(b.cx, b.cy);
}

// The dialog manager. Keys the focused control asks for (WM_GETDLGCODE) stay with it;
// Tab and Shift+Tab walk the WS_TABSTOP controls in creation order and wrap, the arrow keys
// move within a WS_GROUP group, Escape is IDCANCEL, and Enter presses the default push
// button that has the focus or else sends the default command (DM_GETDEFID).
BOOL IsDialogMessageA(HWND hDlg, LPMSG msg) {
  Window* d = DialogWindow(hDlg);
  if (!d || !msg || msg->message != WM_KEYDOWN) return FALSE;
  // A message for a window outside this dialog is some other window's business.
  if (msg->hwnd != hDlg) {
    Window* target = FindUnlocked(msg->hwnd);
    if (!target || target->parent != hDlg) return FALSE;
  }
  HWND focus = GetFocus();
  Window* fw = focus ? FindUnlocked(focus) : nullptr;
  if (fw && fw->parent != hDlg) {
    focus = nullptr;
    fw = nullptr;
  }
  LRESULT code = focus ? SendMessageA(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
  if (code & DLGC_WANTALLKEYS) return FALSE;
  bool shift = ShiftDown();
  switch (msg->wParam) {
    case VK_TAB: {
      if (code & DLGC_WANTTAB) return FALSE;
      HWND next = GetNextDlgTabItem(hDlg, focus, shift ? TRUE : FALSE);
      if (next) MoveDialogFocus(d, next, shift ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      return TRUE;
    }
    case VK_ESCAPE:
      SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return TRUE;
    case VK_RETURN: {
      if (fw && (code & DLGC_DEFPUSHBUTTON)) {
        if (!(fw->style & WS_DISABLED))
          SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(fw->id, BN_CLICKED), reinterpret_cast<LPARAM>(focus));
        return TRUE;
      }
      // A push button that has the focus without being the default leaves Enter to the
      // default command, as on Windows.
      LRESULT def = SendMessageA(hDlg, DM_GETDEFID, 0, 0);
      int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
      HWND ctl = GetDlgItem(hDlg, id);
      Window* cw = ctl ? FindUnlocked(ctl) : nullptr;
      if (!cw || !(cw->style & WS_DISABLED))
        SendMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
      return TRUE;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if ((code & DLGC_WANTARROWS) || !focus) return FALSE;
      bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
      HWND next = GetNextDlgGroupItem(hDlg, focus, back ? TRUE : FALSE);
      if (!next || next == focus) return TRUE;
      MoveDialogFocus(d, next, back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
      Window* nw = FindUnlocked(next);
      if (nw && nw->kind == Kind::Button && (nw->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessageA(next, BM_CLICK, 0, 0);
      return TRUE;
    }
  }
  return FALSE;
}
