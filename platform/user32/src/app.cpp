// SPDX-License-Identifier: MIT
// The Qt application behind every window, and the translation of Qt's keys into the
// dialog manager's.
#include "internal.h"

#include <u32/layer.h>
#include <u32/program.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace u32 {
namespace {

// Destroyed by ShutdownApplication only: left to static destruction it would go after the
// platform plugin it still needs.
QApplication* g_app = nullptr;
bool g_shift = false;

UINT VirtualKey(int key) {
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
  }
  return 0;
}

// The nearest dialog at or above the window a widget presents.
HWND DialogOf(QObject* obj) {
  auto* widget = qobject_cast<QWidget*>(obj);
  for (; widget; widget = widget->parentWidget()) {
    if (Window* w = FindByWidget(widget)) {
      while (w && !w->dialog) w = w->parent ? FindUnlocked(w->parent) : nullptr;
      return w ? w->hwnd : nullptr;
    }
  }
  return nullptr;
}

// Key presses reach the dialog manager before the widget sees them, as IsDialogMessage in
// a Windows dialog's message loop sees them before the control does.
class KeyFilter : public QObject {
 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    // Only widgets get keys; other objects' events may come from other threads.
    if (!obj->isWidgetType()) return false;
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    UINT vk = VirtualKey(key->key());
    if (!vk) return false;
    HWND dlg = DialogOf(obj);
    if (!dlg) return false;
    if (e->type() == QEvent::ShortcutOverride) {
      // Keep these keys away from Qt's shortcuts; the key press follows.
      e->accept();
      return true;
    }
    g_shift = (key->modifiers() & Qt::ShiftModifier) || key->key() == Qt::Key_Backtab;
    MSG msg{};
    msg.hwnd = GetFocus();
    msg.message = WM_KEYDOWN;
    msg.wParam = vk;
    msg.lParam = 1;
    bool handled = IsDialogMessageA(dlg, &msg) != FALSE;
    g_shift = false;
    return handled;
  }
};

KeyFilter* g_keys = nullptr;

// --- the start of Qt's window system --------------------------------------------------------

// A message Qt gave while the application was being constructed, kept until it is known
// whether the window system started.
struct HeldMessage {
  QtMsgType type;
  std::string file, function, category;
  int line;
  QString text;
};

std::mutex g_heldLock;
std::vector<HeldMessage> g_held;
QtMessageHandler g_outerHandler = nullptr;
std::string g_programName;
std::string g_noDisplayHint;  // the program's own way out, added to the line

void Emit(const HeldMessage& m) {
  const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                   m.function.empty() ? nullptr : m.function.c_str(), m.category.c_str());
  if (g_outerHandler) {
    g_outerHandler(m.type, context, m.text);
  } else {
    std::fprintf(stderr, "%s\n", qFormatLogMessage(m.type, context, m.text).toLocal8Bit().constData());
  }
}

std::string Described(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(name) + "=\"" + value + "\"" : std::string(name) + " unset";
}

// Qt ends the process with a fatal message when no platform plugin could start: the only
// fatal error of the application's construction. In its place the user learns what was
// tried and what to set, and the process ends as for any other failure to start.
void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  HeldMessage m{type,
                context.file ? context.file : "",
                context.function ? context.function : "",
                context.category ? context.category : "default",
                context.line,
                text};
  if (type != QtFatalMsg) {
    std::lock_guard<std::mutex> hold(g_heldLock);
    g_held.push_back(std::move(m));
    return;
  }
  if (qEnvironmentVariableIsSet("QT_DEBUG_PLUGINS")) {
    std::lock_guard<std::mutex> hold(g_heldLock);
    for (const HeldMessage& held : g_held) Emit(held);
    Emit(m);
  }
  std::string tried = Described("DISPLAY") + ", " + Described("WAYLAND_DISPLAY");
  if (std::getenv("QT_QPA_PLATFORM")) tried += ", " + Described("QT_QPA_PLATFORM");
  std::fprintf(
      stderr,
      "%s: no display could be opened (%s); set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to a display you may use%s\n",
      g_programName.c_str(), tried.c_str(), g_noDisplayHint.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

QApplication* NewQtApplication(int& argc, char** argv, const char* noDisplayHint) {
  g_noDisplayHint = noDisplayHint ? std::string(", ") + noDisplayHint : std::string();
  const char* path = argc > 0 && argv[0] ? argv[0] : "";
  const char* slash = std::strrchr(path, '/');
  g_programName = slash ? slash + 1 : path;
  g_outerHandler = qInstallMessageHandler(HoldMessage);
  auto* app = new QApplication(argc, argv);
  qInstallMessageHandler(g_outerHandler);
  std::vector<HeldMessage> held;
  {
    std::lock_guard<std::mutex> hold(g_heldLock);
    held.swap(g_held);
  }
  for (const HeldMessage& m : held) Emit(m);
  return app;
}

// The thread's keyboard state as SetKeyboardState leaves it. Qt's own key input reaches the
// dialog manager with its modifiers, so only what a caller set lives here.
thread_local BYTE t_keys[256] = {};

}  // namespace u32

SHORT GetKeyState(int vk) {
  bool down = (vk >= 0 && vk < 256 && (u32::t_keys[vk] & 0x80)) || (vk == VK_SHIFT && u32::g_shift);
  return static_cast<SHORT>(down ? 0x8000 | (u32::t_keys[vk & 0xFF] & 1) : (u32::t_keys[vk & 0xFF] & 1));
}

BOOL GetKeyboardState(PBYTE keys) {
  if (!keys) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(keys, u32::t_keys, sizeof u32::t_keys);
  return TRUE;
}

BOOL SetKeyboardState(LPBYTE keys) {
  if (!keys) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memcpy(u32::t_keys, keys, sizeof u32::t_keys);
  return TRUE;
}

namespace u32 {

bool ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

BOOL InitApplication(int& argc, char** argv) {
  if (IsWindowThread()) return TRUE;
  if (!QCoreApplication::instance()) g_app = NewQtApplication(argc, argv);
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Ties the windows to the program's desktop entry: the Wayland app id, which a compositor
  // uses to find the entry's name and icon.
  if (kProgramIdentity.desktopFileName)
    QGuiApplication::setDesktopFileName(QString::fromUtf8(kProgramIdentity.desktopFileName));
  InstallAccessibleFactory();
  StartMessageThread();
  StartMessageQueue();
  g_keys = new KeyFilter;
  qApp->installEventFilter(g_keys);
  QObject::connect(qApp, &QApplication::focusChanged, g_keys, [](QWidget*, QWidget* now) {
    if (now) NoteFocus(now);
  });
  return TRUE;
}

void ShutdownApplication() {
  if (!IsWindowThread()) return;
  StopMessageThread();
  StopMessageQueue();
  DestroyAllWindows();
  DropViewScheduler();
  delete g_keys;
  g_keys = nullptr;
  EndWindowThread();
  delete g_app;
  g_app = nullptr;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() >= static_cast<qint64>(timeoutMs)) loop.quit();
  });
  poll.start(1);
  loop.exec();
  return done();
}

}  // namespace u32
