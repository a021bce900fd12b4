// SPDX-License-Identifier: MIT
// What the files of user32 share: the window object, the window table and the helpers
// that hand messages to window procedures.
#pragma once

#include <u32/layer.h>
#include <windows.h>

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace u32 {

enum class Kind { Dialog, Button, ListBox };

struct ButtonState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;
};

struct SendRun;

struct ListBoxState {
  std::vector<std::string> items;
  int cursel = -1;
  bool viewDirty = false;
  // The burst the list takes: the changes one thread sends it in one run (burst.cpp), and
  // how many of that thread's runs had ended when the burst began. It is under way until
  // the count moves on.
  const SendRun* burst = nullptr;
  uint64_t burstMark = 0;
  // What the list was when the burst began, while the view has still to show it: the
  // first stablePrefix lines of `items` as long as the burst only appends, else
  // stableItems.
  bool haveStable = false;
  bool stableIsPrefix = false;
  size_t stablePrefix = 0;
  std::vector<std::string> stableItems;
  int stableCursel = -1;
  std::chrono::steady_clock::time_point burstStart;
};

struct DialogState {
  DLGPROC dlgProc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;
  SIZE baseUnits{};
  int defId = 0;  // set by DM_SETDEFID
};

struct Window {
  HWND hwnd = nullptr;
  Kind kind = Kind::Dialog;
  // Written by the window's thread only; atomic so that IsWindowVisible can answer another.
  std::atomic<DWORD> style{0};
  DWORD exStyle = 0;
  int id = 0;  // cross-thread readable: written under the table's exclusive lock
  std::string text;
  HWND parent = nullptr;  // the parent of a child window; null for a top-level one
  HWND owner = nullptr;   // the owner of a top-level window
  std::vector<HWND> children;  // creation order; cross-thread readable like id
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  HFONT font = nullptr;
  bool destroying = false;
  bool focusCues = false;  // a top-level window: the keyboard has moved the focus in it
  std::optional<SIZE> clientOverride;  // what GetClientRect reports instead (SetClientSizeOverride)
  QPainter* painter = nullptr;  // the painter of the Qt paint event in progress
  QPointer<QWidget> widget;
  std::unique_ptr<ButtonState> button;
  std::unique_ptr<ListBoxState> list;
  std::unique_ptr<DialogState> dialog;
};

// --- window table (table.cpp) ------------------------------------------------------------
// Windows are created and destroyed on the window thread only, which may read the table
// without a lock; other threads read it under a shared lock and only through the
// functions marked "any thread".

// Window thread: the window, or nullptr (ERROR_INVALID_WINDOW_HANDLE set).
Window* Find(HWND hwnd);
// The table's entry, or nullptr, with no thread check, no lock and no error: for the window
// thread, and for another thread while it holds the table's shared lock.
Window* FindUnlocked(HWND hwnd);
Window* FindByWidget(const QWidget* widget);
// Window thread: makes a window and puts it last in its parent's child list.
Window* NewWindow(Kind kind, HWND parent, DWORD style, DWORD exStyle, int id);
void SetWidget(Window* w, QWidget* widget);
void SetId(Window* w, int id);
// Window thread: removes the window from the table and its parent's child list, and frees it.
void FreeWindow(Window* w);
std::vector<HWND> AllTopLevel();

// Any thread.
bool Exists(HWND hwnd);
// The window and every window it lies in have WS_VISIBLE; from any thread.
bool Visible(HWND hwnd);
HWND ChildById(HWND parent, int id);

// Calls the window's current procedure (window thread).
LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Window procedures of the predefined classes.
LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ListBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Qt presentation of buttons (button.cpp).
QWidget* MakeButtonWidget(Window* w, QWidget* parent);
void SyncButtonWidget(Window* w);
void SetWidgetText(Window* w);

// Qt presentation of list boxes (listbox.cpp).
QWidget* MakeListBoxWidget(Window* w, QWidget* parent);
void ScheduleViewRefresh(Window* w);

// The top-level widget that presents a dialog (toplevel.cpp).
QWidget* MakeTopLevelWidget(Window* w, QWidget* owner);
bool IsTopLevelWidget(const QWidget* widget);

// Accessible interfaces for the widgets Qt would describe wrongly (accessible.cpp); installed
// once the application object exists.
void InstallAccessibleFactory();
// Gives a control the accessible name the program declares for its identifier, where the
// template has no caption for it, and makes a list that the program asks for read out its
// new lines.
void NameFromProgram(const Window* w, QWidget* widget);
// Tells a screen reader about a list view's lines, once per view refresh: rows about to
// go from the end, then rows whose text changed and rows added at the end.
void NoteLinesGoing(QWidget* view, int from, int count);
void NoteLinesChanged(QWidget* view, const std::vector<int>& changed, int insertedFrom, int inserted);

// Fonts (paint.cpp): an HFONT is a QFont the layer owns until ReleaseFont.
HFONT RegisterFont(const QFont& font);
const QFont* FontOf(HFONT font);
void ReleaseFont(HFONT font);
// The face a dialog's text is shown in, for a template's point size (0: the default size),
// weight and slant.
QFont DialogFont(WORD pointSize, WORD weight, bool italic);
// The dialog base units of a font: average character width and height, in pixels.
SIZE BaseUnitsOf(const QFont& font);

// Icons (icon.cpp).
void ApplyWindowIcon(Window* w);

// Runs of sends (burst.cpp): the messages a thread sends between two of its waits. `ended`
// counts the runs of its thread whose end the window thread has taken from the queue.
struct alignas(64) SendRun {
  std::atomic<uint64_t> ended{0};
};
// Sending thread: its run, which now includes a send; the thread's next wait ends it.
SendRun* ThisThreadSendRun();
// Hands back the run of a thread that has ended, for the next thread.
void ReleaseSendRun(SendRun* run);
// Window thread: the run of the send being carried out (nullptr for its own messages).
class CarryingOutRun {
 public:
  explicit CarryingOutRun(SendRun* run);
  ~CarryingOutRun();
  CarryingOutRun(const CarryingOutRun&) = delete;
  CarryingOutRun& operator=(const CarryingOutRun&) = delete;

 private:
  SendRun* outer_;
};
SendRun* CurrentSendRun();

// Sent-message machinery (send.cpp). The thread that starts it is the window thread
// (IsWindowThread) until EndWindowThread.
void StartMessageThread();
void StopMessageThread();  // fails waiting and later sends; windows stay usable
void EndWindowThread();
DWORD WindowThreadId();
// The calling thread's view of the sends waiting for it (false on any thread but the window
// thread, to which nothing can send): any at all, and any it has not yet been told of.
bool SendsWaiting();
bool NewSendsWaiting();
// Marks every waiting send as told of (they stay waiting).
void NoticeSends();
// Carries out every waiting send, in the order they were sent.
void CarryOutSends();
// The thread is about to block outside the event-loop drain: senders must wake it from now
// on. It looks at SendsWaiting() afterwards, so a send that came just before is not missed.
void ExpectWakeups();
// Sending thread: pushes the end of its run into the queue (threadGone: the thread ends, and
// the run goes back for the next thread once taken).
void EndSendRun(SendRun* run, bool threadGone);
// Window thread: takes the ends of runs waiting in the queue, so that each run's `ended`
// is up to date (the messages stay queued).
void TakeRunEnds();

// The posted-message queue and the waits for input (queue.cpp).
void StartMessageQueue();
void StopMessageQueue();  // drops what is still posted and refuses later posts
// Any thread: input of these QS_* kinds has arrived for the window thread; wakes its
// MsgWaitForMultipleObjects if that waits for them.
void NotifyInput(UINT kinds);

// The focus window (focus.cpp): tracked from Qt's focus changes, and dropped by a window
// that goes.
void NoteFocus(QWidget* now);
void DropFocus(HWND hwnd);
// SetFocus saying where the move comes from: the dialog manager's keyboard moves give
// Qt::TabFocusReason or Qt::BacktabFocusReason, which makes the window show its focus cue.
HWND MoveFocus(HWND hwnd, Qt::FocusReason reason);
// Offers a window that has just been made to the CBT hooks (hook.cpp); false when one refused
// it, and it is gone.
bool RunCreateHook(HWND hwnd);
// Destroys every window that is left (window.cpp).
void DestroyAllWindows();

// Dialog bookkeeping (dialog.cpp).
void NoteDialogDestroyed(Window* w);
// The group of sibling controls `item` belongs to, in creation order: from the nearest
// WS_GROUP item at or before it (or the first child) up to the item before the next
// WS_GROUP. Empty when `item` is not a child of `parent`.
std::vector<HWND> ControlGroup(HWND parent, HWND item);
// A modal run's loop hands each message it takes from the queue to the dialog manager of
// its dialog first, as a Windows modal loop calls IsDialogMessage; true when that took it.
bool ModalDialogMessage(MSG* msg);

// List views (listbox.cpp).
void DropViewScheduler();

// The keyboard state (keyboard.cpp): the Shift key as the last key event saw it, for
// Shift+Tab, which the key filter notes for the time the dialog manager handles the event.
bool ShiftDown();
void NoteShift(bool down);
// The filter that hands Qt's key presses to the dialog manager (keyfilter.cpp), for the
// application to install.
QObject* NewKeyFilter();

}  // namespace u32
