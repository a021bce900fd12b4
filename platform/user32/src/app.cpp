// SPDX-License-Identifier: MIT
// The Qt application behind every window: the window system's start and end on the window
// thread.
#include "internal.h"

#include <u32/program.h>

#include <QApplication>

namespace u32 {
namespace {

// Destroyed by ShutdownApplication only: left to static destruction it would go after the
// platform plugin it still needs.
QApplication* g_app = nullptr;
QObject* g_keys = nullptr;

}  // namespace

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
  g_keys = NewKeyFilter();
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

}  // namespace u32
