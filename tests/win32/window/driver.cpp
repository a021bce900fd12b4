// SPDX-License-Identifier: MIT
// Drives the real program's window from another process, as a user would through the
// system: finds the dialog, clicks BEGIN and STOP, reads both lists and asks it to close.
//
//   vantrel-driver demo PROGRAM [HOLD_DIR]   a whole run on the simulated device
//   vantrel-driver nodevice PROGRAM          no device: BEGIN reports it, then close
//
// With HOLD_DIR, the run pauses while the program reads: it creates HOLD_DIR\reading and
// goes on once HOLD_DIR\go exists (or after 30 s), so a screenshot can be taken meanwhile.
// Exits 0 when every step gave what the program must show; otherwise prints what it saw.
#include <windows.h>

#include "../driver_support.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {


int Fail(const char* what) {
  std::printf("FAILED: %s\n", what);
  return 1;
}

// For a failed system call: the code GetLastError gave right after it, and the system's text.
int FailWithError(const std::string& what, DWORD error) {
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
  std::printf("FAILED: %s (error %lu%s%s)\n", what.c_str(), static_cast<unsigned long>(error), n ? ": " : "", text);
  return 1;
}

void Print(const char* name, const std::vector<std::string>& lines) {
  std::printf("%s:", name);
  for (const auto& l : lines) std::printf(" [%s]", l.c_str());
  std::printf("\n");
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

void Hold(const char* dir) {
  std::string reading = std::string(dir) + "\\reading", go = std::string(dir) + "\\go";
  HANDLE f = CreateFileA(reading.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  WaitFor([&] { return GetFileAttributesA(go.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: vantrel-driver demo|nodevice PROGRAM [HOLD_DIR]\n");
    return 2;
  }
  const bool demo = std::strcmp(argv[1], "demo") == 0;
  std::string cmd = std::string("\"") + argv[2] + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    const DWORD error = GetLastError();
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    return FailWithError("the program did not start: CreateProcess of " + cmd + " in " + cwd, error);
  }
  CloseHandle(pi.hThread);

  HWND dlg = nullptr;
  if (!WaitFor([&] { return (dlg = DialogOf(pi.dwProcessId)) != nullptr && IsWindowVisible(dlg); }, 60000))
    return Fail("no dialog \"Vantrel\" of the program");
  HWND begin = GetDlgItem(dlg, kBegin), stop = GetDlgItem(dlg, kStop);
  HWND status = GetDlgItem(dlg, kStatus), report = GetDlgItem(dlg, kReport);
  if (!begin || !stop || !status || !report) return Fail("the dialog lacks BEGIN, STOP or a list");

  SendMessageW(begin, BM_CLICK, 0, 0);
  if (demo) {
    const bool reading = WaitFor(
        [&] {
          auto s = ListLines(status);
          return Has(s, "Mouse detected") && Has(s, "Create Reading") && Has(s, "9");
        },
        10000);
    if (!reading) {
      Print("status", ListLines(status));
      return Fail("BEGIN did not detect the device and start reading");
    }
    std::vector<std::string> first;
    if (!WaitFor([&] { return (first = ListLines(report)).size() == 9; }, 10000)) {
      Print("report", ListLines(report));
      return Fail("no report of 9 bytes listed");
    }
    std::vector<std::string> later;
    if (!WaitFor([&] { return (later = ListLines(report)).size() == 9 && later != first; }, 10000))
      return Fail("the report bytes do not change");
    Print("report", later);
    if (argc > 3) Hold(argv[3]);
    SendMessageW(stop, BM_CLICK, 0, 0);
    if (!WaitFor([&] { return Has(ListLines(status), "Terminated reading"); }, 10000)) {
      Print("status", ListLines(status));
      return Fail("STOP did not end reading");
    }
  } else {
    if (!WaitFor([&] { return Has(ListLines(status), "Device not detected"); }, 10000)) {
      Print("status", ListLines(status));
      return Fail("BEGIN did not report the missing device");
    }
  }
  Print("status", ListLines(status));

  PostMessageW(dlg, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    return Fail("the program did not end after the close request");
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (IsWindow(dlg) || DialogOf(pi.dwProcessId) != nullptr) return Fail("a window of the program is left");
  std::printf("the program ended (exit code %lu)\n", static_cast<unsigned long>(code));
  return 0;
}
