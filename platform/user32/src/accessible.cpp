// SPDX-License-Identifier: MIT
// What a screen reader sees of the layer's windows. Qt describes its widgets on its own,
// except where the layer uses a widget differently from Qt's habits; those get an interface
// of ours that tells the assistive technology what the control is on Windows.
#include "internal.h"

#include <u32/layer.h>
#include <u32/program.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTimer>

#include <deque>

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

// A list box as Qt describes a list view (its lines as children, its table and selection
// interfaces, its events), but for one answer. Qt gives a list view's accessible name for
// every text asked of it, the help text too, and from Qt 6.8 on the screen reader gets that
// help text: Orca 48 reads it after the name, as a hint, and the user hears "Status Status".
// A Windows list box has no help text; this one has none either, and nothing else differs.
class ListViewAccessible : public QAccessibleInterface {
 public:
  explicit ListViewAccessible(QAccessibleInterface* qt) : qt_(qt) {}

  bool isValid() const override { return qt_->isValid(); }
  QObject* object() const override { return qt_->object(); }
  QWindow* window() const override { return qt_->window(); }
  QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation match) const override {
    return qt_->relations(match);
  }
  QAccessibleInterface* focusChild() const override { return qt_->focusChild(); }
  QAccessibleInterface* childAt(int x, int y) const override { return qt_->childAt(x, y); }
  QAccessibleInterface* parent() const override { return qt_->parent(); }
  QAccessibleInterface* child(int index) const override { return qt_->child(index); }
  int childCount() const override { return qt_->childCount(); }
  int indexOfChild(const QAccessibleInterface* child) const override { return qt_->indexOfChild(child); }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name || t == QAccessible::Description ? qt_->text(t) : QString();
  }
  void setText(QAccessible::Text t, const QString& text) override { qt_->setText(t, text); }
  QRect rect() const override { return qt_->rect(); }
  QAccessible::Role role() const override { return qt_->role(); }
  QAccessible::State state() const override { return qt_->state(); }
  QColor foregroundColor() const override { return qt_->foregroundColor(); }
  QColor backgroundColor() const override { return qt_->backgroundColor(); }
  void* interface_cast(QAccessible::InterfaceType type) override { return qt_->interface_cast(type); }
  void virtual_hook(int id, void* data) override { qt_->virtual_hook(id, data); }

 private:
  // Qt's own, which Qt's cache holds and deletes with the view.
  QAccessibleInterface* const qt_;
};

// Set while Qt makes its own interface of a list view for ListViewAccessible to wrap.
bool g_makingQtListView = false;

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String("QRadioButton"))
    return new RadioButtonAccessible(static_cast<QRadioButton*>(widget));
  // The layer's list boxes are Qt list views. Qt's interface for one comes from Qt's own
  // factory, asked here for it by way of the cache; the wrapper, registered last for the
  // view, is the one every later lookup of the view finds, the lines' parent included.
  if (className == QLatin1String("QListView") && !g_makingQtListView) {
    g_makingQtListView = true;
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(object);
    g_makingQtListView = false;
    return qt ? new ListViewAccessible(qt) : nullptr;
  }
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

// A list whose new lines a screen reader reads out while the focus is elsewhere (a status
// list). Orca reads nothing of a new child of a list, Qt 6.4 has no announcement event, and
// Orca honours live regions only in web documents; what it does read out, wherever the
// focus is, is an object of the notification role being shown. So each announcement is an
// object of that role of its own, named with the new lines and reported shown, which Orca
// reads as "notification" and the lines. It is none of the list's children, which stay its
// lines, and it has no parent: Orca would read out the window and the list around it, with
// the list's count of lines, before every announcement. Its place on screen is the list's.
class Announcement : public QObject {
 public:
  Announcement(QObject* owner, QWidget* list, QString text) : QObject(owner), list(list), text(std::move(text)) {}
  QWidget* const list;
  const QString text;
};

class AnnouncementAccessible : public QAccessibleObject {
 public:
  explicit AnnouncementAccessible(Announcement* a) : QAccessibleObject(a) {}
  QAccessibleInterface* parent() const override { return nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? announcement()->text : QString(); }
  QAccessible::Role role() const override { return QAccessible::Notification; }
  QAccessible::State state() const override { return {}; }
  QRect rect() const override {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(announcement()->list);
    return list ? list->rect() : QRect();
  }

 private:
  Announcement* announcement() const { return static_cast<Announcement*>(object()); }
};

// At most a few announcements a second: lines that come sooner wait and are read out
// together with the next ones. A screen reader cuts an announcement short for the next
// one, so lines that arrive together are one announcement.
constexpr int kAnnouncementSpacingMs = 1000 / 3 + 1;
// The screen reader asks for an announcement's name after it has been told of it, so an
// announcement stays for that long; only the last few are kept.
constexpr std::size_t kAnnouncementsKept = 8;
const QString kAnnouncerName = QStringLiteral("u32-line-announcer");

class LineAnnouncer : public QObject {
 public:
  explicit LineAnnouncer(QWidget* list) : QObject(list), list_(list) {
    setObjectName(kAnnouncerName);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire early
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Announce(); });
  }

  void Add(const QStringList& lines) {
    pending_ += lines;
    if (timer_.isActive()) return;
    qint64 wait = last_.isValid() ? kAnnouncementSpacingMs - last_.elapsed() : 0;
    if (wait > 0)
      timer_.start(static_cast<int>(wait));
    else
      Announce();
  }

 private:
  void Announce() {
    if (pending_.isEmpty()) return;
    auto* a = new Announcement(this, list_, pending_.join(QStringLiteral(", ")));
    pending_.clear();
    last_.start();
    recent_.push_back(a);
    if (recent_.size() > kAnnouncementsKept) {
      delete recent_.front();
      recent_.pop_front();
    }
    auto* iface = new AnnouncementAccessible(a);
    QAccessible::registerAccessibleInterface(iface);
    Notify(iface, QAccessible::ObjectShow);
  }

  QWidget* const list_;
  QStringList pending_;
  QElapsedTimer last_;
  QTimer timer_;
  std::deque<Announcement*> recent_;
};

LineAnnouncer* AnnouncerOf(QWidget* view) {
  return static_cast<LineAnnouncer*>(view->findChild<QObject*>(kAnnouncerName, Qt::FindDirectChildrenOnly));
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
  for (int i = insertedFrom; i < insertedFrom + inserted; ++i) Notify(Row(list, i), QAccessible::ObjectCreated);
  if (LineAnnouncer* announcer = inserted ? AnnouncerOf(view) : nullptr) {
    QStringList lines;
    QAbstractItemModel* model = static_cast<QAbstractItemView*>(view)->model();
    for (int i = insertedFrom; i < insertedFrom + inserted; ++i) lines += model->index(i, 0).data().toString();
    announcer->Add(lines);
  }
}

void SetAccessibleEventObserver(AccessibleEventObserver observer) { g_observer = std::move(observer); }

void NameFromProgram(const Window* w, QWidget* widget) {
  for (std::size_t i = 0; i < kProgramIdentity.labelCount; ++i) {
    const AccessibleLabel& label = kProgramIdentity.labels[i];
    if (label.controlId != w->id) continue;
    if (label.name) widget->setAccessibleName(QString::fromUtf8(label.name));
    if (label.announceNewLines) new LineAnnouncer(widget);
    return;
  }
}

void InstallAccessibleFactory() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  QAccessible::installFactory(Factory);
}

}  // namespace u32
