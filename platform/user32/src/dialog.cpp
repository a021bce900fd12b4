// SPDX-License-Identifier: MIT
// Dialogs from templates: parsing DLGTEMPLATE / DLGTEMPLATEEX images, dialog units, the
// modal run, the default dialog procedure and the dialog manager's keys.
#include "internal.h"

#include <u32/layer.h>

#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#ifndef ERROR_CANNOT_FIND_WND_CLASS
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#endif
#ifndef ERROR_INVALID_DWP_HANDLE
#define ERROR_INVALID_DWP_HANDLE 1405L
#endif

namespace u32 {

namespace {

// --- template parsing ------------------------------------------------------------------

struct ItemDesc {
  DWORD helpId = 0, exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;
  WORD classOrdinal = 0;
  std::string className;
  std::string title;
};

struct DialogDesc {
  DWORD helpId = 0, exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  bool hasMenu = false;
  bool hasClass = false;
  std::string title;
  bool hasFont = false;
  WORD pointSize = 0, weight = 0;
  bool italic = false;
  BYTE charset = 0;
  std::string face;
  std::vector<ItemDesc> items;
};

// Template strings are UTF-16; the program's text is 8-bit, so characters beyond Latin-1
// become '?'. Strings are capped so a damaged template cannot run away.
class Reader {
 public:
  explicit Reader(const BYTE* p) : base_(p), p_(p) {}
  WORD Word() {
    WORD v;
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return v;
  }
  DWORD Dword() {
    DWORD v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return v;
  }
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() { return *p_++; }
  bool String(std::string* out) {
    out->clear();
    for (int n = 0; n < 4096; ++n) {
      WORD c = Word();
      if (!c) return true;
      out->push_back(c < 0x100 ? static_cast<char>(c) : '?');
    }
    return false;
  }
  // sz_Or_Ord: 0 none, 0xFFFF then an ordinal, else a string.
  bool NameOrOrdinal(WORD* ordinal, std::string* name, bool* present) {
    WORD first;
    std::memcpy(&first, p_, 2);
    *ordinal = 0;
    name->clear();
    if (first == 0) {
      p_ += 2;
      *present = false;
      return true;
    }
    *present = true;
    if (first == 0xFFFF) {
      p_ += 2;
      *ordinal = Word();
      return true;
    }
    return String(name);
  }
  void AlignDword() {
    auto off = static_cast<size_t>(p_ - base_);
    p_ += (4 - off % 4) % 4;
  }
  void Skip(size_t n) { p_ += n; }

 private:
  const BYTE* base_;
  const BYTE* p_;
};

std::optional<DialogDesc> Parse(const void* image) {
  if (!image) return std::nullopt;
  Reader r(static_cast<const BYTE*>(image));
  DialogDesc d;
  WORD ver = r.Word();
  WORD sig = r.Word();
  bool ex = ver == 1 && sig == 0xFFFF;
  WORD count;
  if (ex) {
    d.helpId = r.Dword();
    d.exStyle = r.Dword();
    d.style = r.Dword();
  } else {
    Reader plain(static_cast<const BYTE*>(image));
    r = plain;
    d.style = r.Dword();
    d.exStyle = r.Dword();
  }
  count = r.Word();
  d.x = r.Short();
  d.y = r.Short();
  d.cx = r.Short();
  d.cy = r.Short();
  WORD ord;
  std::string name;
  bool present;
  if (!r.NameOrOrdinal(&ord, &name, &present)) return std::nullopt;
  d.hasMenu = present;
  if (!r.NameOrOrdinal(&ord, &name, &present)) return std::nullopt;
  d.hasClass = present;
  if (!r.String(&d.title)) return std::nullopt;
  if (d.style & DS_SETFONT) {
    d.hasFont = true;
    d.pointSize = r.Word();
    if (ex) {
      d.weight = r.Word();
      d.italic = r.Byte() != 0;
      d.charset = r.Byte();
    }
    if (!r.String(&d.face)) return std::nullopt;
  }
  for (WORD i = 0; i < count; ++i) {
    r.AlignDword();
    ItemDesc it;
    if (ex) {
      it.helpId = r.Dword();
      it.exStyle = r.Dword();
      it.style = r.Dword();
    } else {
      it.style = r.Dword();
      it.exStyle = r.Dword();
    }
    it.x = r.Short();
    it.y = r.Short();
    it.cx = r.Short();
    it.cy = r.Short();
    it.id = ex ? r.Dword() : r.Word();
    bool hasClass;
    if (!r.NameOrOrdinal(&it.classOrdinal, &it.className, &hasClass) || !hasClass) return std::nullopt;
    WORD titleOrd;
    bool hasTitle;
    if (!r.NameOrOrdinal(&titleOrd, &it.title, &hasTitle)) return std::nullopt;
    // Creation data: in the extended form the count of bytes that follow, in the plain form
    // a size that includes its own word.
    WORD extra = r.Word();
    if (ex)
      r.Skip(extra);
    else if (extra >= 2)
      r.Skip(extra - 2u);
    d.items.push_back(std::move(it));
  }
  return d;
}

std::optional<Kind> ClassOf(const ItemDesc& it) {
  if (it.classOrdinal == 0x0080) return Kind::Button;
  if (it.classOrdinal == 0x0083) return Kind::ListBox;
  if (!it.classOrdinal) {
    if (strcasecmp(it.className.c_str(), "Button") == 0) return Kind::Button;
    if (strcasecmp(it.className.c_str(), "ListBox") == 0) return Kind::ListBox;
  }
  return std::nullopt;
}

// --- fonts and dialog units ------------------------------------------------------------

std::unordered_map<uintptr_t, QFont>& fonts() {
  static std::unordered_map<uintptr_t, QFont> f;
  return f;
}
uintptr_t g_nextFont = 0x20010;

HFONT RegisterFont(const QFont& font) {
  uintptr_t h = g_nextFont;
  g_nextFont += 4;
  fonts().emplace(h, font);
  return reinterpret_cast<HFONT>(h);
}

// The classic Windows dialog faces are not on Linux. DejaVu Sans (always installed) at the
// template's point size, taken at 96 dpi as Windows does (8 pt = 11 px), stands in for
// them: its base units come out at 7 x 13 pixels for 8 pt, against 6 x 13 for MS Sans
// Serif, so the dialog is a little wider than on Windows and every caption fits its
// control just as it does there. Sizes are in pixels so the layout does not depend on the
// screen's reported dpi.
QFont DialogFont(const DialogDesc& d) {
  QFont f(QStringLiteral("DejaVu Sans"));
  int pt = d.hasFont && d.pointSize ? d.pointSize : 8;
  f.setPixelSize(std::max(1, (pt * 96 + 36) / 72));
  f.setWeight(d.weight >= 600 ? QFont::Bold : QFont::Normal);
  f.setItalic(d.italic);
  f.setStyleHint(QFont::SansSerif);
  return f;
}

// As Windows measures them: the average width of the 52 letters, rounded, and the
// character height of the font.
SIZE BaseUnitsOf(const QFont& f) {
  QFontMetrics fm(f);
  int cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return SIZE{(cx / 26 + 1) / 2, fm.height()};
}

int MulDiv(int a, int b, int c) {
  long long v = static_cast<long long>(a) * b;
  long long half = c / 2;
  return static_cast<int>(v >= 0 ? (v + half) / c : (v - half) / c);
}

QRect ToPixels(SIZE base, int x, int y, int cx, int cy) {
  return QRect(MulDiv(x, base.cx, 4), MulDiv(y, base.cy, 8), MulDiv(cx, base.cx, 4), MulDiv(cy, base.cy, 8));
}

struct ModalRun {
  QEventLoop loop;
};

std::unordered_map<uintptr_t, ModalRun*>& modalRuns() {
  static std::unordered_map<uintptr_t, ModalRun*> m;
  return m;
}

// The dialogs whose modal runs are in progress, innermost last.
std::vector<HWND>& modalStack() {
  static std::vector<HWND> s;
  return s;
}

void EndModalRun(HWND hwnd) {
  auto it = modalRuns().find(reinterpret_cast<uintptr_t>(hwnd));
  if (it != modalRuns().end()) it->second->loop.quit();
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
  auto desc = Parse(image);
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
  QFont font = DialogFont(*desc);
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

const QFont* FontOf(HFONT font) {
  auto it = fonts().find(reinterpret_cast<uintptr_t>(font));
  return it == fonts().end() ? nullptr : &it->second;
}

void ReleaseFont(HFONT font) { fonts().erase(reinterpret_cast<uintptr_t>(font)); }

bool ModalDialogMessage(MSG* msg) {
  if (modalStack().empty()) return false;
  HWND hDlg = modalStack().back();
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
    ModalRun run;
    auto key = reinterpret_cast<uintptr_t>(hDlg);
    modalRuns()[key] = &run;
    modalStack().push_back(hDlg);
    while ((w = FindUnlocked(hDlg)) && !w->dialog->ended) run.loop.exec();
    modalStack().pop_back();
    modalRuns().erase(key);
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
  if (!h) SetLastError(Exists(hDlg) ? 1421L : ERROR_INVALID_WINDOW_HANDLE);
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
  const auto& items = d->children;
  int n = static_cast<int>(items.size());
  int at = static_cast<int>(std::find(items.begin(), items.end(), hCtl) - items.begin());
  if (at == n) at = 0;
  // The group: from the nearest WS_GROUP item at or before `at` (or the first item) up to
  // the item before the next WS_GROUP.
  int first = at;
  while (first > 0) {
    Window* w = FindUnlocked(items[first]);
    if (w && (w->style & WS_GROUP)) break;
    --first;
  }
  int last = first;
  while (last + 1 < n) {
    Window* w = FindUnlocked(items[last + 1]);
    if (w && (w->style & WS_GROUP)) break;
    ++last;
  }
  int size = last - first + 1;
  for (int step = 1; step <= size; ++step) {
    int off = ((at - first + (previous ? -step : step)) % size + size) % size;
    Window* w = FindUnlocked(items[first + off]);
    if (Eligible(w)) return items[first + off];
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
  DialogDesc none;
  SIZE b = BaseUnitsOf(DialogFont(none));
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
