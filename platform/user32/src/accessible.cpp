// SPDX-License-Identifier: MIT
// What a screen reader sees of the layer's windows. Qt describes its widgets on its own,
// except where the layer uses a widget differently from Qt's habits; those get an interface
// of ours that tells the assistive technology what the control is on Windows.
#include "internal.h"

#include <u32/layer.h>
#include <u32/program.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QRadioButton>

namespace u32 {
namespace {

QString WithoutMnemonic(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out += u'&';  // "&&" is a literal ampersand
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// Qt calls a checkable button a radio button only while it is auto-exclusive, which the
// layer switches off because WS_GROUP, not Qt, decides the group; a screen reader would
// then announce the four radio buttons as check boxes.
class RadioButtonAccessible : public QAccessibleWidget {
 public:
  explicit RadioButtonAccessible(QRadioButton* b) : QAccessibleWidget(b, QAccessible::RadioButton) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return WithoutMnemonic(button()->text());
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    if (action == pressAction()) button()->click();
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String("QRadioButton"))
    return new RadioButtonAccessible(static_cast<QRadioButton*>(widget));
  // A dialog, not a bare pane: that is what makes a screen reader read its title and
  // controls when it appears.
  if (IsTopLevelWidget(widget)) return new QAccessibleWidget(widget, QAccessible::Dialog);
  return nullptr;
}

// The program's cell of a list view's row, as the screen reader knows it.
QAccessibleInterface* Row(QAccessibleInterface* list, int row) {
  return list && row >= 0 && row < list->childCount() ? list->child(row) : nullptr;
}

AccessibleEventObserver g_observer;

bool Listened() { return QAccessible::isActive() || g_observer; }

void Notify(QAccessibleInterface* iface, QAccessible::Event type) {
  if (!iface) return;
  QAccessibleEvent event(iface, type);
  if (g_observer) g_observer(&event);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

// Nothing here runs per message: the views call these once per refresh, so a list that
// changes thousands of times a second is announced at the view's refresh rate at most.
void NoteLinesGoing(QWidget* view, int from, int count) {
  if (!count || !Listened()) return;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
  for (int i = from + count - 1; i >= from; --i) Notify(Row(list, i), QAccessible::ObjectDestroyed);
}

void NoteLinesChanged(QWidget* view, const std::vector<int>& changed, int insertedFrom, int inserted) {
  if (!Listened()) return;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
  for (int i : changed) Notify(Row(list, i), QAccessible::NameChanged);
  // A new line is a new child of the list, which is how a status line gets read out.
  for (int i = insertedFrom; i < insertedFrom + inserted; ++i) Notify(Row(list, i), QAccessible::ObjectCreated);
}

void SetAccessibleEventObserver(AccessibleEventObserver observer) { g_observer = std::move(observer); }

void NameFromProgram(const Window* w, QWidget* widget) {
  for (std::size_t i = 0; i < kProgramIdentity.labelCount; ++i) {
    const AccessibleLabel& label = kProgramIdentity.labels[i];
    if (label.controlId == w->id && label.name) {
      widget->setAccessibleName(QString::fromUtf8(label.name));
      return;
    }
  }
}

void InstallAccessibleFactory() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

}  // namespace u32

// A program that states no identity of its own (a test, the benchmark) gets none.
__attribute__((weak)) extern const u32::ProgramIdentity u32::kProgramIdentity{nullptr, nullptr, 0};
