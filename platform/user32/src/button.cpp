// SPDX-License-Identifier: MIT
// The predefined Button class: its window procedure, which owns the check mark and the
// pushed look, and the Qt widgets that show it (push buttons, check boxes, radio buttons
// and group boxes).
#include "internal.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>

namespace u32 {
namespace {

UINT ButtonType(const Window* w) { return w->style & BS_TYPEMASK; }

bool IsRadio(UINT type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsCheckBox(UINT type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}
bool IsPush(UINT type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }

// Clears the other radio buttons of the clicked one's group.
void ClearRadioGroup(Window* w) {
  if (!w->parent) return;
  for (HWND h : ControlGroup(w->parent, w->hwnd)) {
    Window* iw = FindUnlocked(h);
    if (iw && iw != w && iw->kind == Kind::Button && IsRadio(ButtonType(iw)))
      SendMessageA(h, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void Click(HWND hwnd) {
  Window* w = FindUnlocked(hwnd);
  if (!w || (w->style & WS_DISABLED)) return;
  UINT type = ButtonType(w);
  if (type == BS_GROUPBOX) return;
  if (type == BS_AUTORADIOBUTTON) {
    ClearRadioGroup(w);
    SendMessageA(hwnd, BM_SETCHECK, BST_CHECKED, 0);
  } else if (type == BS_AUTOCHECKBOX) {
    SendMessageA(hwnd, BM_SETCHECK, w->button->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
  } else if (type == BS_AUTO3STATE) {
    UINT next = w->button->check == BST_UNCHECKED ? BST_CHECKED
                : w->button->check == BST_CHECKED ? BST_INDETERMINATE
                                                  : BST_UNCHECKED;
    SendMessageA(hwnd, BM_SETCHECK, next, 0);
  }
  if (!(w = FindUnlocked(hwnd)) || !w->parent) return;
  SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

// Drawn as Windows draws it: an etched frame whose top line runs through the middle of
// the caption, so the frame sits where the template's coordinates expect it (Qt's styles
// put the caption above the frame, which then cuts through the controls inside).
class GroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFontMetrics fm(font());
    int top = fm.height() / 2;
    QRect frame(0, top, width() - 2, height() - top - 2);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(frame);
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.translated(1, 1));
    if (title().isEmpty()) return;
    int x = fm.averageCharWidth();
    QRect text(x, 0, fm.horizontalAdvance(QString(title()).remove(QLatin1Char('&'))) + 4, fm.height());
    p.fillRect(text, palette().color(QPalette::Window));
    style()->drawItemText(&p, text.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                          palette(), isEnabled(), title(), QPalette::WindowText);
  }
};

}  // namespace

QWidget* MakeButtonWidget(Window* w, QWidget* parent) {
  w->button = std::make_unique<ButtonState>();
  UINT type = ButtonType(w);
  QString text = QString::fromLatin1(w->text.c_str());
  HWND hwnd = w->hwnd;
  if (type == BS_GROUPBOX) {
    auto* box = new GroupBox(text, parent);
    // A group box frames its siblings without taking their clicks, as on Windows.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
  }
  QAbstractButton* button;
  if (IsRadio(type)) {
    auto* radio = new QRadioButton(text, parent);
    radio->setAutoExclusive(false);  // the group is ours: WS_GROUP decides it
    button = radio;
  } else if (IsCheckBox(type)) {
    auto* box = new QCheckBox(text, parent);
    box->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
    button = box;
  } else {
    auto* push = new QPushButton(text, parent);
    push->setAutoDefault(false);
    button = push;
  }
  button->setFocusPolicy(Qt::StrongFocus);
  // Qt toggles a checkable button before it reports the click; the check mark is ours, so
  // it is put back from the button's state once the click has been carried out.
  QObject::connect(button, &QAbstractButton::clicked, button, [hwnd] {
    if (!FindUnlocked(hwnd)) return;
    SendMessageA(hwnd, BM_CLICK, 0, 0);
    if (Window* bw = FindUnlocked(hwnd)) SyncButtonWidget(bw);
  });
  return button;
}

void SyncButtonWidget(Window* w) {
  if (!w->button) return;
  if (auto* box = dynamic_cast<QCheckBox*>(w->widget.data())) {
    QSignalBlocker block(box);
    box->setCheckState(w->button->check == BST_CHECKED         ? Qt::Checked
                       : w->button->check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                               : Qt::Unchecked);
  } else if (auto* radio = dynamic_cast<QRadioButton*>(w->widget.data())) {
    QSignalBlocker block(radio);
    radio->setChecked(w->button->check == BST_CHECKED);
  } else if (auto* push = dynamic_cast<QPushButton*>(w->widget.data())) {
    QSignalBlocker block(push);
    push->setDown(w->button->pushed);
  }
}

void SetWidgetText(Window* w) {
  if (!w->widget) return;
  QString text = QString::fromLatin1(w->text.c_str());
  if (!w->parent)
    w->widget->setWindowTitle(text);
  else if (auto* box = dynamic_cast<QGroupBox*>(w->widget.data()))
    box->setTitle(text);
  else if (auto* button = dynamic_cast<QAbstractButton*>(w->widget.data()))
    button->setText(text);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w || !w->button) return DefWindowProcA(hwnd, msg, wp, lp);
  UINT type = ButtonType(w);
  switch (msg) {
    case BM_GETCHECK:
      return IsRadio(type) || IsCheckBox(type) ? w->button->check : BST_UNCHECKED;
    case BM_SETCHECK:
      if (IsRadio(type) || IsCheckBox(type)) {
        UINT v = static_cast<UINT>(wp);
        if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
        w->button->check = v > BST_INDETERMINATE ? BST_CHECKED : v;
        SyncButtonWidget(w);
      }
      return 0;
    case BM_GETSTATE: {
      LRESULT state = IsRadio(type) || IsCheckBox(type) ? w->button->check : 0;
      if (w->button->pushed) state |= BST_PUSHED;
      if (GetFocus() == hwnd) state |= BST_FOCUS;
      return state;
    }
    case BM_SETSTATE:
      w->button->pushed = wp != 0;
      SyncButtonWidget(w);
      return 0;
    case BM_CLICK:
      Click(hwnd);
      return 0;
    case WM_GETDLGCODE:
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (IsPush(type)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace u32
