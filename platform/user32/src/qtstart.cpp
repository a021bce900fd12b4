// SPDX-License-Identifier: MIT
// The start of Qt's window system: the QApplication, with the messages Qt gives meanwhile held
// until it is known whether a display could be opened.
#include "internal.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace u32 {
namespace {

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

}  // namespace u32
