// SPDX-License-Identifier: MIT
// user32's interface to the rest of the layer (mfc, tests, the benchmark); the program
// itself never includes it.
//
// Windows live on the thread that runs the Qt application (the process's main thread):
// Qt widgets cannot live anywhere else. From any thread: SendMessageA (blocks until the
// window thread has carried the message out; 0 if the window or the window thread goes
// first), SendDlgItemMessageA, PostMessageA, GetDlgItem, IsWindow, GetWindowThreadProcessId
// and the text calls, which send. Every other window call works on the window thread only
// and fails elsewhere with ERROR_INVALID_WINDOW_HANDLE.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QApplication;
class QWidget;
class QAccessibleEvent;

namespace u32 {

// A program on the framework gets its process entry from vantrel_user32_entry: a C main that
// starts the window system, calls WinMain as Windows would and shuts down, as a C runtime
// does. Test programs with a main of their own call the two functions below themselves.
//
// Creates the Qt application on the calling thread, which must be the process's main thread,
// and makes that thread the window thread: messages other threads send to its windows are
// carried out from its Qt event loop and in PeekMessage / GetMessage, as on Windows (never
// inside WaitForSingleObject / WaitForMultipleObjects). Call it at process entry, before any window exists. argc/argv are
// handed to Qt, which keeps references to them, so they must outlive the application.
// Calling it again returns TRUE without doing anything. Returns FALSE (GetLastError set)
// when another kind of Qt application exists already; with no display it ends the process
// as NewQtApplication does.
BOOL InitApplication(int& argc, char** argv);

// Constructs the process's QApplication, as InitApplication does (which calls it), for a
// program of the layer that needs a bare Qt application of its own. Where Qt cannot start
// its window system (neither DISPLAY nor WAYLAND_DISPLAY set, or a display that cannot be
// opened), it prints one line on stderr saying so and what to set, and ends the process
// with status 1; Qt itself would abort. `noDisplayHint`, when given, ends that line after a
// comma: a program that can do without a display says how ("or run it as ..."). Qt's
// messages from the construction are held back until it is known to have worked, and
// dropped when it failed (QT_DEBUG_PLUGINS keeps them).
QApplication* NewQtApplication(int& argc, char** argv, const char* noDisplayHint = nullptr);

// Ends the window thread's role: destroys the windows that are left, fails every send that
// is still waiting (those senders get 0) and refuses later ones, then destroys the Qt
// application. Safe to call when InitApplication was never called.
void ShutdownApplication();

// True on the thread that called InitApplication.
bool IsWindowThread();

// Runs the window thread's event loop until `done` returns true or `timeoutMs` has passed
// (tests and the benchmark use it to let Qt deliver clicks, paints and sent messages).
// Returns the final value of done().
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// The monotonic clock (steady_clock, CLOCK_MONOTONIC) in nanoseconds, as the hand-off,
// the benchmark and the tests time things.
inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// --- test seams ------------------------------------------------------------------------

// Told of every DrawIcon: the window whose paint context was used (null for a context
// that belongs to no window), the top-left corner and the size the icon was drawn at.
struct IconDraw {
  HWND hwnd;
  HICON icon;
  int x, y, cx, cy;
};
using DrawIconObserver = std::function<void(const IconDraw&)>;
void SetDrawIconObserver(DrawIconObserver observer);

// Told of every accessibility event the layer raises itself (list lines added, changed or
// going, once per view refresh), as it hands them to Qt for the screen reader. Qt's
// offscreen platform has no accessibility bridge and drops them, so tests look here.
using AccessibleEventObserver = std::function<void(QAccessibleEvent*)>;
void SetAccessibleEventObserver(AccessibleEventObserver observer);

// Makes GetClientRect report the given client size for `hwnd` (nullptr removes the
// override), so the painting arithmetic of a minimised window can be checked at any size.
void SetClientSizeOverride(HWND hwnd, const SIZE* size);

// The Qt widget that presents `hwnd` (nullptr if none): tests click it, send it keys and
// look at what it shows. Window thread only.
QWidget* WidgetOf(HWND hwnd);

// The window a widget presents (nullptr if none). Window thread only.
HWND WindowOf(const QWidget* widget);

// List box views are refreshed lazily from the list's own content (at most about 60 times
// a second); this brings every view up to date now. Window thread only.
void FlushViews();

// What the refresh timer does, done now: each view with changes shows them, except that a
// view whose list takes a burst of changes from another thread (what that thread sends
// between two of its waits: ReadFile, WaitForSingleObject, ...) shows the list as it was
// before the burst, or puts the refresh off until the burst ends. A burst still open a
// thirtieth of a second after it began is shown as it stands. Window thread only.
void RefreshDueViews();

// The lines the view of a list box shows at the moment (after FlushViews, its content).
std::vector<std::string> ViewLines(HWND listBox);

// Told after each refresh of a list box's view, with the list box: ViewLines(listBox) is
// then what the refresh shows. The benchmark counts refreshes that caught a report half
// listed. Window thread only.
using ViewRefreshObserver = std::function<void(HWND listBox)>;
void SetViewRefreshObserver(ViewRefreshObserver observer);

// What the cross-thread send path has done since the process started: the sends carried
// out, and the wake-ups, each time one side had to wake the other rather than find it
// running (a futex wake-up of a sleeping sender or window thread, or the Qt event that
// brings the idle window thread to its queue). The benchmark prints wake-ups per report,
// so that a hand-off stuck in sleeping shows as a number; tests check it comes back down.
struct HandoffCounts {
  uint64_t messages = 0;
  uint64_t wakeups = 0;
};
HandoffCounts GetHandoffCounts();

// Pixel size of a dialog unit box for a dialog: the base units of its font (x, y).
SIZE DialogBaseUnits(HWND hDlg);

}  // namespace u32
