// SPDX-License-Identifier: MIT
// The process entry of a program built on the framework.
#include <afxwin.h>

#include <u32/layer.h>

int main(int argc, char** argv) {
  // The program takes no arguments, and none may change what it does: the window system
  // is handed the program's name alone.
  static int qtArgc = 1;
  static char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("vantrel"), nullptr};
  if (!u32::InitApplication(qtArgc, qtArgv)) return 1;
  static char cmdLine[] = "";
  int nReturnCode = AfxWinMain(::GetModuleHandleA(nullptr), nullptr, cmdLine, SW_SHOWNORMAL);
  u32::ShutdownApplication();
  return nReturnCode;
}
