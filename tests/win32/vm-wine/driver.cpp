// SPDX-License-Identifier: MIT
// Drives the unchanged vantrel.exe under Wine inside the VM, where Wine's own HID stack
// (setupapi, hid.dll, hidclass, winebus over udev and hidraw) meets real kernel devices
// made through uhid. The devices come from the VM's device service (vm-wine-devices), which
// this program asks through files in a shared folder.
//
//   vantrel-vm-wine-driver CTLDIR PROGRAM
//
// Every step prints "ok: ..." or "FAILED: ..."; the exit status is 0 only when all passed.
// The waits are guards against a hang, generous because the VM may run without KVM.
#include <windows.h>

#include "../driver_support.h"

#include <setupapi.h>
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr USHORT kVendor = 0x2702, kProduct = 0x1980;
constexpr DWORD kGuard = 300000;

std::string g_ctl;
unsigned g_seq = 0;
int g_failures = 0;

// Wine's tick count is the system's monotonic clock: the VM's time since boot.
void Ok(const std::string& what) {
  std::printf("ok: %s (at %.1f s)\n", what.c_str(), static_cast<double>(GetTickCount64()) / 1000);
}
bool Fail(const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  ++g_failures;
  return false;
}

// One request to the device service, and its answer ("ok ..." or "error ...").
std::string Ask(const std::string& request) {
  const std::string seq = std::to_string(++g_seq);
  const std::string tmp = g_ctl + "\\req.tmp", req = g_ctl + "\\req", ack = g_ctl + "\\ack";
  HANDLE f = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "error cannot write " + tmp;
  std::string line = seq + " " + request + "\n";
  DWORD n = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
  CloseHandle(f);
  // The service may take the request and delete it before Wine's rename has finished with
  // it, which Wine then reports as a failure: the rename is done once the temporary is gone.
  if (!MoveFileExA(tmp.c_str(), req.c_str(), MOVEFILE_REPLACE_EXISTING) &&
      GetFileAttributesA(tmp.c_str()) != INVALID_FILE_ATTRIBUTES)
    return "error cannot rename " + tmp;
  std::string answer;
  WaitFor(
      [&] {
        HANDLE a = CreateFileA(ack.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (a == INVALID_HANDLE_VALUE) return false;
        char buf[512] = {};
        DWORD got = 0;
        ReadFile(a, buf, sizeof buf - 1, &got, nullptr);
        CloseHandle(a);
        DeleteFileA(ack.c_str());
        answer.assign(buf, got);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
        return true;
      },
      kGuard);
  if (answer.rfind(seq + " ", 0) != 0) return "error no answer to \"" + request + "\" (got \"" + answer + "\")";
  return answer.substr(seq.size() + 1);
}

bool Device(const std::string& request) {
  std::string answer = Ask(request);
  if (answer.rfind("ok", 0) != 0) return Fail(request + ": " + answer);
  return true;
}

std::string Hex(const std::vector<int>& bytes) {
  std::string s;
  char b[4];
  for (int v : bytes) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

// What Wine's stack lists, as any program sees it.
struct HidDevice {
  std::string path;
  USHORT vendor = 0, product = 0, version = 0;
  std::string name;
  USHORT inputLength = 0;
};

std::vector<HidDevice> Enumerate() {
  std::vector<HidDevice> out;
  GUID guid;
  HidD_GetHidGuid(&guid);
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &iface); ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::vector<char> buf(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, size, nullptr, nullptr)) continue;
    HidDevice d;
    d.path = detail->DevicePath;
    HANDLE h = CreateFileA(d.path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      HIDD_ATTRIBUTES a{};
      a.Size = sizeof a;
      if (HidD_GetAttributes(h, &a)) {
        d.vendor = a.VendorID;
        d.product = a.ProductID;
        d.version = a.VersionNumber;
      }
      wchar_t name[128] = {};
      if (HidD_GetProductString(h, name, sizeof name))
        for (wchar_t* c = name; *c; ++c) d.name += *c < 128 ? static_cast<char>(*c) : '?';
      PHIDP_PREPARSED_DATA pp = nullptr;
      if (HidD_GetPreparsedData(h, &pp)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(pp, &caps) == HIDP_STATUS_SUCCESS) d.inputLength = caps.InputReportByteLength;
        HidD_FreePreparsedData(pp);
      }
      CloseHandle(h);
    }
    out.push_back(d);
  }
  SetupDiDestroyDeviceInfoList(set);
  return out;
}

void PrintDevices(const std::vector<HidDevice>& devices) {
  for (size_t i = 0; i < devices.size(); ++i) {
    const auto& d = devices[i];
    std::printf("  %zu: %04x:%04x version %04x input %u \"%s\" %s\n", i, d.vendor, d.product, d.version, d.inputLength,
                d.name.c_str(), d.path.c_str());
  }
}

std::vector<HidDevice> Ours(const std::vector<HidDevice>& devices) {
  std::vector<HidDevice> out;
  for (const auto& d : devices)
    if (d.vendor == kVendor && d.product == kProduct) out.push_back(d);
  return out;
}

bool Listed(const std::vector<HidDevice>& devices, const std::string& name) {
  for (const auto& d : devices)
    if (d.name == name) return true;
  return false;
}

// Waits until Wine lists exactly `ours` as its 2702:1980 devices (in any order), and
// `others` besides, so that a BEGIN finds what the kernel has: winebus learns of a change
// through udev, a little later. Every plug and unplug waits for its change to show before
// the next one: winebus can miss the second of two changes that come together.
bool WaitForListed(std::vector<std::string> ours, std::vector<std::string> others, const char* why) {
  std::vector<HidDevice> all;
  auto listed = [&] {
    all = Enumerate();
    if (Ours(all).size() != ours.size()) return false;
    for (const auto& n : ours)
      if (!Listed(all, n)) return false;
    for (const auto& n : others)
      if (!Listed(all, n)) return false;
    return true;
  };
  if (!WaitFor(listed, kGuard)) {
    PrintDevices(all);
    return Fail(std::string("Wine does not list the devices ") + why);
  }
  return true;
}

bool WaitForGone(const std::string& name) {
  std::vector<HidDevice> all;
  if (!WaitFor([&] { return !Listed(all = Enumerate(), name); }, kGuard)) {
    PrintDevices(all);
    return Fail("Wine still lists " + name + " after its unplug");
  }
  return true;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "[" + l + "]";
  return s;
}

std::vector<std::string> Numbers(const std::vector<int>& bytes) {
  std::vector<std::string> out;
  for (int b : bytes) out.push_back(std::to_string(b));
  return out;
}

struct SeenWindows {
  DWORD pid;
  std::string windows;
};

BOOL CALLBACK ListWindow(HWND hwnd, LPARAM param) {
  auto* seen = reinterpret_cast<SeenWindows*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != seen->pid) return TRUE;
  char cls[64] = {}, title[64] = {};
  GetClassNameA(hwnd, cls, sizeof cls);
  GetWindowTextA(hwnd, title, sizeof title);
  seen->windows += std::string(" [") + cls + " \"" + title + "\"" + (IsWindowVisible(hwnd) ? " visible" : "") + "]";
  return TRUE;
}

// One run of the program, with its dialog's controls.
class Program {
 public:
  explicit Program(const std::string& exe) {
    std::string cmd = "\"" + exe + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) {
      Fail("the program did not start");
      return;
    }
    CloseHandle(pi_.hThread);
    const ULONGLONG start = GetTickCount64();
    // A program that has ended will show no dialog: the wait stops there.
    auto ended = [&] { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; };
    if (!WaitFor([&] { return ((dlg_ = DialogOf()) != nullptr && IsWindowVisible(dlg_)) || ended(); }, 2 * kGuard) ||
        !dlg_ || !IsWindowVisible(dlg_)) {
      dlg_ = nullptr;
      Fail("no dialog \"Vantrel\" of the program" + Whereabouts());
      return;
    }
    begin_ = GetDlgItem(dlg_, kBegin);
    stop_ = GetDlgItem(dlg_, kStop);
    status_ = GetDlgItem(dlg_, kStatus);
    report_ = GetDlgItem(dlg_, kReport);
    if (!begin_ || !stop_ || !status_ || !report_) {
      Fail("the dialog lacks BEGIN, STOP or a list");
      dlg_ = nullptr;
      return;
    }
    std::printf("the dialog is up after %.1f s\n", static_cast<double>(GetTickCount64() - start) / 1000);
  }
  // What became of a program whose dialog did not show: whether it still runs, and the
  // top-level windows it has.
  std::string Whereabouts() {
    DWORD code = 0;
    std::string out = GetExitCodeProcess(pi_.hProcess, &code) && code != STILL_ACTIVE
                          ? " (it ended with exit code " + std::to_string(code) + ")"
                          : " (it still runs)";
    SeenWindows seen{pi_.dwProcessId, {}};
    EnumWindows(ListWindow, reinterpret_cast<LPARAM>(&seen));
    return out + ", its windows:" + (seen.windows.empty() ? std::string(" none") : seen.windows);
  }

  ~Program() {
    if (pi_.hProcess) {
      if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
      CloseHandle(pi_.hProcess);
    }
  }

  bool ok() const { return dlg_ != nullptr; }
  void Begin() { SendMessageW(begin_, BM_CLICK, 0, 0); }
  void Stop() { SendMessageW(stop_, BM_CLICK, 0, 0); }
  std::vector<std::string> Status() { return ListLines(status_); }
  std::vector<std::string> Report() { return ListLines(report_); }

  // Waits until the status list holds `expected` after its first `from` lines, exactly.
  bool StatusAfter(size_t from, const std::vector<std::string>& expected, const std::string& step) {
    std::vector<std::string> s;
    WaitFor([&] { return (s = Status()).size() >= from + expected.size(); }, kGuard);
    std::vector<std::string> tail(s.begin() + static_cast<long>(std::min(from, s.size())), s.end());
    if (tail != expected)
      return Fail(step + ": status list " + Join(s) + ", expected " + Join(expected) + " after line " +
                  std::to_string(from));
    Ok(step + ": status " + Join(tail));
    return true;
  }

  // Sends one report from `device` and waits until the report list shows exactly `shown`.
  bool ReportShown(const std::string& device, const std::vector<int>& data, const std::vector<int>& shown,
                   const std::string& step) {
    if (!::Device("send " + device + " " + Hex(data))) return false;
    const auto expected = Numbers(shown);
    std::vector<std::string> r;
    // Every look at the list is two messages a line to another process: until the list's
    // length and last line match, look at those alone, which spares the program a long
    // report's worth of messages each time.
    auto lastMatches = [&] {
      const LRESULT count = SendMessageW(report_, LB_GETCOUNT, 0, 0);
      std::string last;
      return count == static_cast<LRESULT>(expected.size()) && count > 0 && ListLine(report_, count - 1, &last) &&
             last == expected.back();
    };
    if (!WaitFor([&] { return lastMatches() && (r = Report()) == expected; }, kGuard)) {
      r = Report();
      return Fail(step + ": report list " + Join(r) + ", expected " + Join(expected));
    }
    Ok(step + ": report " + Join(r));
    return true;
  }

  // The close request, as the title bar's close box makes it; the program must end, exit 0.
  bool Close(const std::string& step) {
    PostMessageW(dlg_, WM_CLOSE, 0, 0);
    const ULONGLONG start = GetTickCount64();
    if (WaitForSingleObject(pi_.hProcess, kGuard) != WAIT_OBJECT_0) return Fail(step + ": the program did not end");
    DWORD code = 1;
    GetExitCodeProcess(pi_.hProcess, &code);
    if (code != 0) return Fail(step + ": exit code " + std::to_string(code));
    Ok(step + ": ended with exit code 0 after " + std::to_string(GetTickCount64() - start) + " ms");
    return true;
  }

  bool Running() { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT && IsWindow(dlg_); }

 private:
  HWND DialogOf() { return ::DialogOf(pi_.dwProcessId); }

  PROCESS_INFORMATION pi_{};
  HWND dlg_ = nullptr, begin_ = nullptr, stop_ = nullptr, status_ = nullptr, report_ = nullptr;
};

// Byte i of the n-th report of a test: distinct from report to report and from device to
// device, with 0 and 255 among them.
std::vector<int> Report(int device, int n, size_t length) {
  std::vector<int> r;
  for (size_t i = 0; i < length; ++i) r.push_back(static_cast<int>((device * 64 + n * 8 + i * 37) % 256));
  if (n == 1) r[0] = 255;
  if (n == 2) r[length - 1] = 0;
  return r;
}

std::vector<int> WithPrefix(int first, const std::vector<int>& data) {
  std::vector<int> out{first};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Another vendor's device, vendor-defined as ours is. A mouse would do as well for the
// search, but the kernel gives a mouse an input node besides its hidraw node, and once such
// a device had been unplugged, Wine 8 listed no device plugged in after it.
const char* kOtherDevice = "--vendor 0x046d --product 0xc077 --name other-device";

// A device of ours, 8 data bytes and no report ID, named so that Wine's list tells it apart.
std::string Plug(const std::string& name) { return "plug " + name + " --name " + name; }

// Detection among other devices, reading, STOP, BEGIN while reading, unplugging while
// reading and plugging in again, a report ID with 64-byte reports, the close request.
void RunOne(const std::string& exe) {
  if (!Device("plug other " + std::string(kOtherDevice))) return;
  if (!WaitForListed({}, {"other-device"}, "with the other device")) return;
  if (!Device(Plug("first"))) return;
  if (!WaitForListed({"first"}, {"other-device"}, "plugged in")) return;
  auto all = Enumerate();
  std::printf("Wine's HID devices:\n");
  PrintDevices(all);
  if (all.size() < 2) Fail("Wine lists no device besides ours");

  Program p(exe);
  if (!p.ok()) return;
  p.Begin();
  if (!p.StatusAfter(0, {"Mouse detected", "Create Reading", "9"}, "detection among other devices")) return;
  for (int n = 0; n < 5; ++n)
    if (!p.ReportShown("first", Report(1, n, 8), WithPrefix(0, Report(1, n, 8)), "report " + std::to_string(n))) return;

  // STOP while the device is silent: the reader ends after the next report, which it shows.
  p.Stop();
  Sleep(300);
  if (p.Status().size() != 3) Fail("STOP: the reader ended before the next report: " + Join(p.Status()));
  if (!p.ReportShown("first", Report(1, 5, 8), WithPrefix(0, Report(1, 5, 8)), "STOP then a report")) return;
  if (!p.StatusAfter(3, {"Terminated reading"}, "STOP")) return;
  if (!Device("send first " + Hex(Report(1, 6, 8)))) return;
  Sleep(300);
  if (p.Report() != Numbers(WithPrefix(0, Report(1, 5, 8)))) Fail("a report after STOP was shown");

  p.Begin();
  if (!p.StatusAfter(4, {"Mouse detected", "Create Reading", "9"}, "BEGIN after STOP")) return;
  if (!p.ReportShown("first", Report(1, 7, 8), WithPrefix(0, Report(1, 7, 8)), "reading again")) return;
  // BEGIN while reading: the reader, waiting in its read, is ended and the device found anew.
  p.Begin();
  if (!p.StatusAfter(7, {"Terminated reading", "Mouse detected", "Create Reading", "9"}, "BEGIN while reading")) return;
  if (!p.ReportShown("first", Report(1, 8, 8), WithPrefix(0, Report(1, 8, 8)), "reading after BEGIN")) return;

  // Unplugged while reading: the program lives on and keeps the last report.
  if (!Device("unplug first")) return;
  if (!WaitForGone("first")) return;
  Sleep(500);
  if (!p.Running()) return void(Fail("unplug while reading: the program ended"));
  if (p.Report() != Numbers(WithPrefix(0, Report(1, 8, 8)))) Fail("unplug while reading: the report list changed");
  if (p.Status().size() != 11) Fail("unplug while reading: the status list changed: " + Join(p.Status()));
  Ok("unplug while reading: the program runs on, lists unchanged");
  if (!Device(Plug("first"))) return;
  if (!WaitForListed({"first"}, {}, "plugged in again")) return;
  p.Begin();
  if (!p.StatusAfter(11, {"Terminated reading", "Mouse detected", "Create Reading", "9"}, "plugged in again, BEGIN"))
    return;
  if (!p.ReportShown("first", Report(1, 9, 8), WithPrefix(0, Report(1, 9, 8)), "reading the device plugged in again"))
    return;

  // Another device in its place: numbered reports of 64 data bytes.
  if (!Device("unplug first")) return;
  if (!WaitForGone("first")) return;
  if (!Device("plug numbered --name numbered --report-id 0x42 --length 64")) return;
  if (!WaitForListed({"numbered"}, {}, "with the numbered device")) return;
  p.Begin();
  if (!p.StatusAfter(15, {"Terminated reading", "Mouse detected", "Create Reading", "65"}, "a report ID, 64 bytes"))
    return;
  for (int n = 0; n < 3; ++n)
    if (!p.ReportShown("numbered", Report(3, n, 64), WithPrefix(0x42, Report(3, n, 64)),
                       "numbered report " + std::to_string(n)))
      return;

  // The close request while reading, with the reader waiting in a read.
  p.Close("the close request while reading");
  if (Device("unplug numbered")) WaitForGone("numbered");
  if (Device("unplug other")) WaitForGone("other-device");
}

// Two devices 2702:1980: the program takes the first that Wine enumerates.
void RunTwo(const std::string& exe) {
  if (!Device(Plug("one"))) return;
  if (!WaitForListed({"one"}, {}, "with one")) return;
  if (!Device(Plug("two"))) return;
  if (!WaitForListed({"one", "two"}, {}, "both plugged in")) return;
  auto ours = Ours(Enumerate());
  const std::string first = ours[0].name, second = ours[1].name;
  std::printf("Wine enumerates %s before %s\n", first.c_str(), second.c_str());
  Program p(exe);
  if (!p.ok()) return;
  p.Begin();
  if (!p.StatusAfter(0, {"Mouse detected", "Create Reading", "9"}, "two matching devices")) return;
  // A report of the second first: the program must not show it, only the first device's.
  if (!Device("send " + second + " " + Hex(Report(5, 0, 8)))) return;
  if (!p.ReportShown(first, Report(4, 0, 8), WithPrefix(0, Report(4, 0, 8)), "the first device is read")) return;
  if (!Device("send " + second + " " + Hex(Report(5, 1, 8)))) return;
  Sleep(300);
  if (p.Report() != Numbers(WithPrefix(0, Report(4, 0, 8)))) Fail("a report of the second device was shown");
  if (!p.ReportShown(first, Report(4, 1, 8), WithPrefix(0, Report(4, 1, 8)), "the first device still")) return;
  p.Close("the close request with two devices");
  if (Device("unplug one")) WaitForGone("one");
  if (Device("unplug two")) WaitForGone("two");
}

// A synchronous read on a thread of its own, as the program's reader does it.
struct PendingRead {
  HANDLE handle = nullptr, thread = nullptr;
  DWORD length = 0;
  BOOL ok = TRUE;
  DWORD error = 0;

  static DWORD WINAPI Run(LPVOID param) {
    auto* self = static_cast<PendingRead*>(param);
    std::vector<BYTE> buffer(self->length);
    DWORD n = 0;
    self->ok = ReadFile(self->handle, buffer.data(), self->length, &n, nullptr);
    self->error = GetLastError();
    return 0;
  }
  PendingRead(HANDLE h, DWORD len) : handle(h), length(len) {
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  ~PendingRead() { CloseHandle(thread); }
  bool Ended(DWORD ms) { return WaitForSingleObject(thread, ms) == WAIT_OBJECT_0; }
  // A cancel reaches only a read already waiting: cancel until the read has ended.
  template <class Cancel>
  bool CancelUntilEnded(Cancel cancel) {
    const ULONGLONG end = GetTickCount64() + kGuard;
    while (GetTickCount64() < end) {
      cancel();
      if (Ended(20)) return true;
    }
    return false;
  }
};

std::string Outcome(BOOL ok, DWORD error) { return ok ? "succeeds" : "fails with " + std::to_string(error); }

// What Wine's stack itself answers where the program relies on the system: the size a detail
// record must claim, a buffer shorter than a report, and the ways a waiting read ends. The
// figures are printed; the checks hold what Windows documents.
void RunProbe() {
  if (!Device(Plug("probe"))) return;
  if (!WaitForListed({"probe"}, {}, "for the probe")) return;
  const std::string path = Ours(Enumerate())[0].path;

  GUID guid;
  HidD_GetHidGuid(&guid);
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  if (SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &iface)) {
    std::string accepted;
    for (DWORD cb = 1; cb <= 16; ++cb) {
      std::vector<DWORD> buf(128);
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buf.data());
      detail->cbSize = cb;
      if (SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, 512, nullptr, nullptr))
        accepted += " " + std::to_string(cb);
    }
    std::printf("Wine: a detail record's cbSize accepted from 1 to 16:%s (the record's size here: %u)\n",
                accepted.c_str(), static_cast<unsigned>(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
    if (accepted != " " + std::to_string(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)))
      Fail("SetupDiGetDeviceInterfaceDetail takes a cbSize other than the record's size alone");
  }
  SetupDiDestroyDeviceInfoList(set);

  auto open = [&] {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  HANDLE h = open();
  if (h == INVALID_HANDLE_VALUE) return void(Fail("the probe does not open"));
  {
    // Shorter than the report: refused at once, however the device is.
    PendingRead shortRead(h, 4);
    if (!shortRead.Ended(kGuard)) return void(Fail("a read shorter than the report waits"));
    std::printf("Wine: a 4-byte read of a 9-byte report %s\n", Outcome(shortRead.ok, shortRead.error).c_str());
    if (shortRead.ok) Fail("a read shorter than the report succeeds");
  }
  const struct {
    const char* name;
    bool byThread;
  } cancels[] = {{"CancelSynchronousIo", true}, {"CancelIoEx", false}};
  for (const auto& c : cancels) {
    PendingRead read(h, 9);
    const bool ended =
        read.CancelUntilEnded([&] { return c.byThread ? CancelSynchronousIo(read.thread) : CancelIoEx(h, nullptr); });
    if (!ended) return void(Fail(std::string(c.name) + " does not end a waiting read"));
    std::printf("Wine: a waiting read ended by %s %s\n", c.name, Outcome(read.ok, read.error).c_str());
    if (read.ok || read.error != ERROR_OPERATION_ABORTED) Fail(std::string(c.name) + ": not ERROR_OPERATION_ABORTED");
  }
  {
    // Closed while a read waits (given a moment to start waiting): the read must end.
    HANDLE other = open();
    PendingRead read(other, 9);
    Sleep(500);
    CloseHandle(other);
    if (!read.Ended(kGuard)) return void(Fail("CloseHandle does not end a waiting read"));
    std::printf("Wine: a waiting read whose handle is closed %s\n", Outcome(read.ok, read.error).c_str());
  }
  {
    PendingRead read(h, 9);
    Sleep(500);
    if (!Device("unplug probe")) return;
    if (!read.Ended(kGuard)) return void(Fail("unplugging does not end a waiting read"));
    std::printf("Wine: a waiting read of a device unplugged %s\n", Outcome(read.ok, read.error).c_str());
    if (read.ok) Fail("a read of an unplugged device succeeds");
    BYTE buf[9];
    DWORD n = 0;
    BOOL ok = ReadFile(h, buf, 9, &n, nullptr);
    std::printf("Wine: a later read of the unplugged device %s\n", Outcome(ok, GetLastError()).c_str());
    if (ok) Fail("a later read of an unplugged device succeeds");
  }
  CloseHandle(h);
  WaitForGone("probe");
}

// A recording of hid-recorder's (tests/vm/two-devices.hid), its second device, a sensor
// of another maker whose reports carry report ID 3, played as ours: Wine's stack takes the
// recording's descriptor, and each recorded report reaches the program as it was recorded.
// One report per request (--wait-stdin), since winebus opens the node as soon as it appears
// and would set the recording's clock going long before BEGIN.
void RunReplay(const std::string& exe) {
  if (!Device("plug sensor --replay /share/two-devices.hid --replay-device 1 --vendor 0x2702 --product 0x1980 "
              "--name sensor"))
    return;
  if (!WaitForListed({"sensor"}, {}, "with the replayed recording")) return;
  for (const auto& d : Ours(Enumerate()))
    if (d.inputLength != 9) Fail("replay: input reports of " + std::to_string(d.inputLength) + " bytes, not 9");
  Program p(exe);
  if (!p.ok()) return;
  p.Begin();
  if (!p.StatusAfter(0, {"Mouse detected", "Create Reading", "9"}, "replay: detection")) return;
  const std::vector<std::vector<int>> recorded = {{3, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07},
                                                  {3, 0xff, 0x80, 0x7f, 0x00, 0x10, 0x20, 0x30, 0x40},
                                                  {3, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
                                                  {3, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                                                  {3, 0xfe, 0xfd, 0xfc, 0xfb, 0xfa, 0xf9, 0xf8, 0xf7}};
  for (size_t n = 0; n < recorded.size(); ++n)
    if (!p.ReportShown("sensor", {}, recorded[n], "replayed report " + std::to_string(n))) return;
  p.Close("the close request after the replay");
  if (Device("unplug sensor")) WaitForGone("sensor");
}

}  // namespace

// Whether this Wine session can make windows: the first program that needs the desktop has
// Wine start its explorer and waits for it a while, and under emulation that wait can run
// out, leaving that program with no windows at all (CreateWindow fails). Exit status 0 once
// a window could be made.
int DesktopUp() {
  HWND w = CreateWindowExA(0, "STATIC", "vm-wine desktop probe", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  if (!w) {
    std::printf("no window could be made (error %lu)\n", GetLastError());
    return 1;
  }
  DestroyWindow(w);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--desktop") == 0) return DesktopUp();
  if (argc != 3) {
    std::printf("usage: vantrel-vm-wine-driver CTLDIR PROGRAM | --desktop\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  g_ctl = argv[1];
  // A run of the other architecture may have left devices behind when it failed.
  Device("reset");
  RunOne(argv[2]);
  if (g_failures == 0) RunTwo(argv[2]);
  if (g_failures == 0) RunProbe();
  if (g_failures == 0) RunReplay(argv[2]);
  std::printf("%s\n", g_failures ? "vm-wine: FAILED" : "vm-wine: passed");
  return g_failures ? 1 : 0;
}
