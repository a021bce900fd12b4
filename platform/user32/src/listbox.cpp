// SPDX-License-Identifier: MIT
// The predefined ListBox class: its window procedure, which owns the lines and the
// selection, and the Qt view that shows them.
#include "internal.h"

#include <u32/layer.h>

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <set>
#include <strings.h>

namespace u32 {
namespace {

// --- list box view ---------------------------------------------------------------------

// What one refresh changed, row by row, so the view and a screen reader are told about
// exactly those rows and the rest keep their identity.
struct LineChanges {
  std::vector<int> changed;                 // rows whose text changed, among those kept
  int removedFrom = 0, removed = 0;         // rows dropped from the end
  int insertedFrom = 0, inserted = 0;       // rows added at the end
};

class LinesModel : public QAbstractListModel {
 public:
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : lines_.size(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= lines_.size()) return {};
    return lines_[index.row()];
  }
  // Lines are changed in place rather than by resetting the model: a reset throws away
  // every row's accessible object, and a screen reader walking the list while a report
  // comes in would ask for objects that no longer exist.
  LineChanges Changes(const QStringList& lines) const {
    LineChanges c;
    auto kept = std::min(lines_.size(), lines.size());
    for (qsizetype i = 0; i < kept; ++i) {
      if (lines_[i] != lines[i]) c.changed.push_back(static_cast<int>(i));
    }
    c.removedFrom = c.insertedFrom = static_cast<int>(kept);
    c.removed = static_cast<int>(lines_.size() - kept);
    c.inserted = static_cast<int>(lines.size() - kept);
    return c;
  }
  void RemoveTail(const LineChanges& c) {
    if (!c.removed) return;
    beginRemoveRows({}, c.removedFrom, c.removedFrom + c.removed - 1);
    lines_.erase(lines_.begin() + c.removedFrom, lines_.end());
    endRemoveRows();
  }
  void Apply(const LineChanges& c, const QStringList& lines) {
    if (!c.changed.empty()) {
      for (int i : c.changed) lines_[i] = lines[i];
      emit dataChanged(index(c.changed.front()), index(c.changed.back()), {Qt::DisplayRole});
    }
    if (c.inserted) {
      beginInsertRows({}, c.insertedFrom, c.insertedFrom + c.inserted - 1);
      lines_.append(lines.mid(c.insertedFrom));
      endInsertRows();
    }
  }
  const QStringList& lines() const { return lines_; }

 private:
  QStringList lines_;
};

class ListWidget : public QListView {
 public:
  explicit ListWidget(QWidget* parent) : QListView(parent) { setModel(&model_); }
  LinesModel& lines() { return model_; }
  bool refreshing = false;

  void Show(const QStringList& lines) {
    LineChanges c = model_.Changes(lines);
    if (c.changed.empty() && !c.removed && !c.inserted) return;
    NoteLinesGoing(this, c.removedFrom, c.removed);
    model_.RemoveTail(c);
    model_.Apply(c, lines);
    NoteLinesChanged(this, c.changed, c.insertedFrom, c.inserted);
  }

 protected:
  // Qt makes the first line current when the keyboard brings the focus in, which would
  // read as the user choosing it. A Windows list box gaining the focus selects nothing.
  // The focus rectangle goes on the first line, as on Windows, which marks where the focus
  // is without choosing the line.
  void focusInEvent(QFocusEvent* e) override {
    refreshing = true;
    QListView::focusInEvent(e);
    MarkFirstLine();
    refreshing = false;
  }

 public:
  void MarkFirstLine() {
    if (!currentIndex().isValid() && model_.rowCount({}) > 0 && hasFocus())
      selectionModel()->setCurrentIndex(model_.index(0), QItemSelectionModel::NoUpdate);
  }

 protected:
  // An empty list box with the focus still shows the focus rectangle where its first
  // line would go, so the user sees where Tab has taken them.
  void paintEvent(QPaintEvent* e) override {
    QListView::paintEvent(e);
    if (model_.rowCount({}) || !hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    QPainter p(viewport());
    QStyleOptionFocusRect opt;
    opt.initFrom(this);
    opt.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    opt.rect = QRect(0, 0, viewport()->width(), fontMetrics().height());
    opt.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
  }

 private:
  LinesModel model_;
};

// Views are brought up to date at most about 60 times a second, never per message: a
// stream of reports changes the list far faster than anyone can read it.
//
// The burst rule. A view takes a burst as one change: what one thread sends the list in
// one run, such as emptying it and adding a report line by line (burst.cpp). A refresh
// that falls inside a burst shows the list as it was when the burst began, if the view has
// not shown that yet, or else waits for the burst's end, which comes through the send
// queue; so the view (and the screen reader's tree, built from it) never shows a report
// half listed. A burst still open kMaxHoldMs after it began is shown as it stands, so
// that a stream of long reports, or a thread that sends on and on, still refreshes the
// view more than 30 times a second. LB_GETCOUNT and LB_GETTEXT answer from the list
// itself, exact at every message.
constexpr int kRefreshMs = 16;
constexpr int kWaitMs = 4;
constexpr auto kMaxHoldMs = std::chrono::milliseconds(1000 / 30);

struct RefreshScheduler {
  std::set<HWND> dirty;
  QTimer* timer = nullptr;
};

RefreshScheduler& scheduler() {
  static RefreshScheduler s;
  return s;
}

ViewRefreshObserver g_refreshObserver;

bool BurstUnderWay(const ListBoxState& s) {
  return s.burst && s.burst->ended.load(std::memory_order_acquire) == s.burstMark;
}

enum class Change { Append, Select, Reset, Edit };

// Called before each change of the list. A change that comes when no burst is under way
// begins one (if another thread sent it); what the list was then is kept for the view when
// the view has still to show it. Keeping it costs nothing for a report (the emptied lines
// are kept as they are) and for lines added at the end (they are the lines before them).
// The window thread's own changes join a burst under way; another thread's make it theirs.
void BeforeChange(ListBoxState& s, Change c) {
  SendRun* run = CurrentSendRun();
  const bool underWay = BurstUnderWay(s);
  if (underWay && run && run != s.burst) {
    // Another thread carries on where the first left off: the burst is now its run, and
    // what the view keeps to stays as it was.
    s.burst = run;
    s.burstMark = run->ended.load(std::memory_order_acquire);
  } else if (!underWay) {
    s.haveStable = false;
    s.burst = run;
    if (!s.burst) return;
    s.burstMark = s.burst->ended.load(std::memory_order_acquire);
    s.burstStart = std::chrono::steady_clock::now();
    if (!s.viewDirty) return;  // the view shows the list as it is
    s.haveStable = true;
    s.stableCursel = s.cursel;
    s.stableIsPrefix = c == Change::Append || c == Change::Select;
    s.stablePrefix = s.items.size();
    if (s.stableIsPrefix) return;
    if (c == Change::Reset)
      std::swap(s.stableItems, s.items);  // the reset empties what is left in `items`
    else
      s.stableItems = s.items;
    return;
  }
  if (!s.haveStable || !s.stableIsPrefix || c == Change::Append || c == Change::Select) return;
  s.stableIsPrefix = false;
  if (c == Change::Reset) {
    std::swap(s.stableItems, s.items);
    s.stableItems.resize(s.stablePrefix);
  } else {
    s.stableItems.assign(s.items.begin(), s.items.begin() + static_cast<std::ptrdiff_t>(s.stablePrefix));
  }
}

QString Line(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// Shows the list as it is, or (stable) as it was when the burst under way began.
void RefreshView(Window* w, bool stable = false) {
  ListBoxState& s = *w->list;
  auto* view = dynamic_cast<ListWidget*>(w->widget.data());
  if (!view) {
    s.viewDirty = false;
    return;
  }
  QStringList lines;
  int sel = s.cursel;
  if (stable) {
    size_t n = s.stableIsPrefix ? s.stablePrefix : s.stableItems.size();
    const auto& from = s.stableIsPrefix ? s.items : s.stableItems;
    lines.reserve(static_cast<qsizetype>(n));
    for (size_t i = 0; i < n; ++i) lines.push_back(Line(from[i]));
    sel = s.stableCursel;
  } else {
    lines.reserve(static_cast<qsizetype>(s.items.size()));
    for (const auto& item : s.items) lines.push_back(Line(item));
  }
  s.viewDirty = stable;  // the list itself is still to be shown
  s.haveStable = false;
  view->refreshing = true;
  view->Show(lines);
  if (sel >= 0 && sel < view->lines().rowCount({}))
    view->selectionModel()->setCurrentIndex(view->lines().index(sel), QItemSelectionModel::ClearAndSelect);
  else
    view->selectionModel()->clearSelection();
  view->MarkFirstLine();
  view->refreshing = false;
  if (g_refreshObserver) g_refreshObserver(w->hwnd);
}

// The refresh a timer tick gives a view with changes; true when it waits for a burst's end.
bool RefreshWhenDue(Window* w) {
  ListBoxState& s = *w->list;
  if (!BurstUnderWay(s)) {
    s.burst = nullptr;
    s.haveStable = false;
    RefreshView(w);
    return false;
  }
  if (s.haveStable) {
    RefreshView(w, true);
    return false;
  }
  if (std::chrono::steady_clock::now() - s.burstStart < kMaxHoldMs) return true;
  RefreshView(w);  // the burst so far
  return false;
}

void StartTimer(int ms) {
  auto& s = scheduler();
  if (!s.timer) {
    s.timer = new QTimer;
    s.timer->setSingleShot(true);
    QObject::connect(s.timer, &QTimer::timeout, [] { RefreshDueViews(); });
  }
  s.timer->start(ms);
}

void OnUserSelect(HWND hwnd, int row) {
  Window* w = FindUnlocked(hwnd);
  if (!w || !w->list || row < 0 || row >= static_cast<int>(w->list->items.size())) return;
  if (w->list->cursel == row) return;
  w->list->cursel = row;
  if ((w->style & LBS_NOTIFY) && w->parent)
    SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(w->id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(hwnd));
}

LRESULT ListBoxMessage(Window* w, UINT msg, WPARAM wp, LPARAM lp) {
  auto& items = w->list->items;
  int count = static_cast<int>(items.size());
  int index = static_cast<int>(static_cast<INT_PTR>(wp));
  switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      if (!lp) return LB_ERR;
      const char* text = reinterpret_cast<const char*>(lp);
      int at = count;
      if (msg == LB_INSERTSTRING) {
        if (index < -1 || index > count) return LB_ERR;
        if (index >= 0) at = index;
      } else if (w->style & LBS_SORT) {
        at = static_cast<int>(std::upper_bound(items.begin(), items.end(), text,
                                               [](const char* a, const std::string& b) {
                                                 return strcasecmp(a, b.c_str()) < 0;
                                               }) -
                              items.begin());
      }
      BeforeChange(*w->list, at == count ? Change::Append : Change::Edit);
      // The caller reuses its buffer at once: the list keeps its own copy.
      items.insert(items.begin() + at, std::string(text));
      if (w->list->cursel >= at) ++w->list->cursel;
      ScheduleViewRefresh(w);
      return at;
    }
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      BeforeChange(*w->list, Change::Edit);
      items.erase(items.begin() + index);
      if (w->list->cursel == index)
        w->list->cursel = -1;
      else if (w->list->cursel > index)
        --w->list->cursel;
      ScheduleViewRefresh(w);
      return count - 1;
    case LB_RESETCONTENT:
      BeforeChange(*w->list, Change::Reset);
      items.clear();
      w->list->cursel = -1;
      ScheduleViewRefresh(w);
      return 0;
    case LB_GETCOUNT:
      return count;
    case LB_GETTEXT:
      if (index < 0 || index >= count || !lp) return LB_ERR;
      std::memcpy(reinterpret_cast<char*>(lp), items[index].c_str(), items[index].size() + 1);
      return static_cast<LRESULT>(items[index].size());
    case LB_GETTEXTLEN:
      if (index < 0 || index >= count) return LB_ERR;
      return static_cast<LRESULT>(items[index].size());
    case LB_SETCURSEL:
      if (w->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) return LB_ERR;
      if (index < -1 || index >= count) return LB_ERR;
      BeforeChange(*w->list, Change::Select);
      w->list->cursel = index;
      ScheduleViewRefresh(w);
      // Clearing the selection also reports LB_ERR, as Windows does.
      return index == -1 ? LB_ERR : index;
    case LB_GETCURSEL:
      return w->list->cursel >= 0 ? w->list->cursel : LB_ERR;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if ((w->style & LBS_NOTIFY) && w->parent)
        SendMessageA(w->parent, WM_COMMAND, MAKEWPARAM(w->id, msg == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(w->hwnd));
      return 0;
  }
  return DefWindowProcA(w->hwnd, msg, wp, lp);
}

}  // namespace

void ScheduleViewRefresh(Window* w) {
  if (w->list->viewDirty) return;
  w->list->viewDirty = true;
  auto& s = scheduler();
  s.dirty.insert(w->hwnd);
  if (!s.timer || !s.timer->isActive()) StartTimer(kRefreshMs);
}

void RefreshDueViews() {
  TakeRunEnds();
  auto& s = scheduler();
  auto dirty = std::move(s.dirty);
  s.dirty.clear();
  bool waiting = false;
  for (HWND h : dirty) {
    Window* w = FindUnlocked(h);
    if (!w || !w->list || !w->list->viewDirty) continue;
    if (RefreshWhenDue(w)) waiting = true;
    if (w->list->viewDirty) s.dirty.insert(h);
  }
  if (!s.dirty.empty()) StartTimer(waiting ? kWaitMs : kRefreshMs);
}

void FlushViews() {
  auto& s = scheduler();
  auto dirty = std::move(s.dirty);
  s.dirty.clear();
  for (HWND h : dirty)
    if (Window* w = FindUnlocked(h); w && w->list) RefreshView(w);
}

void DropViewScheduler() {
  auto& s = scheduler();
  delete s.timer;
  s.timer = nullptr;
  s.dirty.clear();
}

void SetViewRefreshObserver(ViewRefreshObserver observer) { g_refreshObserver = std::move(observer); }

std::vector<std::string> ViewLines(HWND listBox) {
  std::vector<std::string> out;
  Window* w = Find(listBox);
  auto* view = w ? dynamic_cast<ListWidget*>(w->widget.data()) : nullptr;
  if (!view) return out;
  for (const QString& s : view->lines().lines()) out.push_back(s.toLatin1().toStdString());
  return out;
}

QWidget* MakeListBoxWidget(Window* w, QWidget* parent) {
  w->list = std::make_unique<ListBoxState>();
  auto* view = new ListWidget(parent);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setUniformItemSizes(true);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy((w->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  view->setFrameShape((w->style & WS_BORDER) || (w->exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel
                                                                                : QFrame::NoFrame);
  view->setFocusPolicy(Qt::StrongFocus);
  HWND hwnd = w->hwnd;
  // The selection, not the current line, is what the user chose: the current line moves
  // without choosing anything (the focus coming in), and a click on the current line
  // chooses it without moving it.
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, view,
                   [view, hwnd](const QItemSelection&, const QItemSelection&) {
                     if (view->refreshing) return;
                     const QModelIndexList rows = view->selectionModel()->selectedRows();
                     if (!rows.isEmpty()) OnUserSelect(hwnd, rows.front().row());
                   });
  NameFromProgram(w, view);
  return view;
}

LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* w = Find(hwnd);
  if (!w || !w->list) return DefWindowProcA(hwnd, msg, wp, lp);
  try {
    return ListBoxMessage(w, msg, wp, lp);
  } catch (const std::bad_alloc&) {
    return LB_ERRSPACE;
  }
}

}  // namespace u32
