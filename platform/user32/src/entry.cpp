// SPDX-License-Identifier: MIT
// The process entry of a program on the framework, doing what a Windows C runtime does
// before and after WinMain: the window system is started first and shut down last.
#include <u32/layer.h>

#include <string>

int main(int argc, char** argv) {
  // The program takes no arguments, and none may change how the window system behaves:
  // Qt is handed the program's name alone.
  static char fallbackName[] = "vantrel";
  static int qtArgc = 1;
  static char* qtArgv[] = {argc > 0 ? argv[0] : fallbackName, nullptr};
  if (!u32::InitApplication(qtArgc, qtArgv)) return 1;

  // WinMain gets the command line after the program's name, as Windows hands it over.
  static std::string cmdLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmdLine += ' ';
    std::string arg = argv[i];
    if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos) {
      cmdLine += '"';
      for (char c : arg) {
        if (c == '"') cmdLine += '\\';
        cmdLine += c;
      }
      cmdLine += '"';
    } else {
      cmdLine += arg;
    }
  }
  int nReturnCode = WinMain(::GetModuleHandleA(nullptr), nullptr, cmdLine.data(), SW_SHOWDEFAULT);
  u32::ShutdownApplication();
  return nReturnCode;
}
