// SPDX-License-Identifier: MIT
// The whole program on the real kernel: vantrel's dialog, detection and reader over hidraw,
// on Qt's offscreen platform, against devices made by vantrel-virtual-device, driven through
// its buttons and its close request from inside the modal loop as a user would.
#include "StdAfx.h"
#include "Vantrel.h"
#include "VantrelDlg.h"
#include "dialog_support.h"

#include "processes.h"

#include <u32/layer.h>

#include <gtest/gtest.h>

#include <QWidget>

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>

namespace {

using Bytes = std::vector<unsigned char>;

// True when a thread of this process other than the UI thread sleeps in poll(): the reader,
// waiting in its read for a report (the program has no other thread that polls).
bool ReaderWaitsInRead() {
  DIR* d = opendir("/proc/self/task");
  if (!d) return false;
  bool waiting = false;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' || self == e->d_name) continue;
    if (vm::SleepsInPoll(e->d_name)) waiting = true;
  }
  closedir(d);
  return waiting;
}

class Program : public ::testing::Test {
 protected:
  // Each test starts the program afresh: its process-wide state is zero, as at process start.
  void SetUp() override {
    g_strStatus.Empty();
    g_caps = HIDP_CAPS{};
    g_hDevice = nullptr;
    g_hRead = nullptr;
    g_pMainDlg = nullptr;
  }
  void TearDown() override {
    // However the dialog ended, it let go of the device.
    EXPECT_EQ(OpenFiles(), Strings{});
  }

  static void Begin(CVantrelDlg& dlg) { dlg.SendDlgItemMessage(IDC_BEGIN, BM_CLICK); }
  static void Stop(CVantrelDlg& dlg) { dlg.SendDlgItemMessage(IDC_STOP, BM_CLICK); }
  static bool StatusIs(CVantrelDlg& dlg, const Strings& want) { return Lines(dlg.m_listStatus) == want; }
  static bool ReportIs(CVantrelDlg& dlg, const Strings& want) { return Lines(dlg.m_listReport) == want; }
  static bool ReaderEnded(CVantrelDlg& dlg) {
    return dlg.m_pReadThread == nullptr || ::WaitForSingleObject(dlg.m_pReadThread->m_hThread, 0) == WAIT_OBJECT_0;
  }
};

// Among a mouse and a device of the same vendor with another product, BEGIN finds ours;
// every report replaces the list; STOP ends after the next report, which is still shown;
// the handles stay open after STOP.
TEST_F(Program, BeginShowsEachReportAndStopEndsAfterTheNextOne) {
  vm::VirtualDevice mouse(vm::OtherMouse());
  vm::VirtualDevice otherProduct({"--vendor", "0x2702", "--product", "0x1981"});
  vm::VirtualDevice ours({"--length", "8"});
  ASSERT_TRUE(mouse.ok() && otherProduct.ok() && ours.ok());

  CVantrelDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, kStarted); })) << ::testing::PrintToString(Lines(dlg.m_listStatus));
    for (const Bytes& report :
         {Bytes{255, 0, 128, 127, 1, 254, 16, 99}, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, Bytes{0, 0, 0, 0, 0, 0, 0, 0}}) {
      ASSERT_TRUE(ours.Send(report));
      ASSERT_TRUE(WaitFor([&] { return ReportIs(dlg, ReportLines(report, report.size())); }))
          << ::testing::PrintToString(Lines(dlg.m_listReport));
    }
    // STOP while the device is silent: nothing happens until the next report.
    ASSERT_TRUE(WaitFor(ReaderWaitsInRead));
    Stop(dlg);
    Idle(500);
    EXPECT_EQ(Lines(dlg.m_listStatus), kStarted);
    EXPECT_FALSE(ReaderEnded(dlg));
    Bytes last{9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(ours.Send(last));
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, Concat(kStarted, {"Terminated reading"})); }));
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines(last, last.size()));
    ASSERT_TRUE(WaitFor([&] { return ReaderEnded(dlg); }));
    // The device stays open twice, for attributes and for reading.
    const Strings open = OpenFiles();
    ASSERT_EQ(open.size(), 2u) << ::testing::PrintToString(open);
    EXPECT_EQ(open[0], open[1]);
    // Nothing reads any more: a report now changes nothing.
    ASSERT_TRUE(ours.Send({1, 1, 1, 1, 1, 1, 1, 1}));
    Idle(300);
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines(last, last.size()));
  });
}

TEST_F(Program, NumberedReportsShowTheirIdAndEveryByteOfALongReport) {
  vm::VirtualDevice ours({"--length", "40", "--report-id", "7"});
  ASSERT_TRUE(ours.ok());
  Bytes report(40);
  for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<unsigned char>(250 + i);
  CVantrelDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] {
      return StatusIs(dlg, {"Mouse detected", "Create Reading", "41"});
    })) << ::testing::PrintToString(Lines(dlg.m_listStatus));
    ASSERT_TRUE(ours.Send(report));
    EXPECT_TRUE(WaitFor([&] { return ReportIs(dlg, ReportLines(report, report.size(), 7)); }))
        << ::testing::PrintToString(Lines(dlg.m_listReport));
  });
}

TEST_F(Program, BeginWithoutTheDeviceSaysSo) {
  vm::VirtualDevice mouse(vm::OtherMouse());
  vm::VirtualDevice otherVendor({"--vendor", "0x2703", "--product", "0x1980"});
  ASSERT_TRUE(mouse.ok() && otherVendor.ok());
  CVantrelDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    EXPECT_EQ(Lines(dlg.m_listStatus), Strings{"Device not detected"});
    EXPECT_EQ(dlg.m_pReadThread, nullptr);
  });
}

// The close request while the reader waits in a read of a silent device: the dialog ends
// at once, the reader first.
TEST_F(Program, CloseWhileAReadWaitsEndsPromptly) {
  vm::VirtualDevice ours;
  ASSERT_TRUE(ours.ok());
  CVantrelDlg dlg;
  HWND hDlg = nullptr;
  RunDialog(dlg, [&] {
    hDlg = dlg.m_hWnd;
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, kStarted); }));
    ASSERT_TRUE(WaitFor(ReaderWaitsInRead));
    u32::WidgetOf(dlg.m_hWnd)->close();
  });
  EXPECT_FALSE(::IsWindow(hDlg));
  EXPECT_EQ(dlg.m_pReadThread, nullptr);
  const auto took = EndedAfterScript();
  EXPECT_LT(took, vm::kHangGuard) << "the dialog took " << took.count() << " ms to end";
}

// Under a stream of reports (the tool's timer, 200 a second) every report still replaces the
// previous one whole, and STOP or the close request end the reader within the next report or two.
bool IsRampReport(const Strings& lines, size_t length) {
  if (lines.size() != length + 1 || lines[0] != "0") return false;
  for (size_t i = 2; i < lines.size(); ++i)
    if (std::stoi(lines[i]) != (std::stoi(lines[i - 1]) + 1) % 256) return false;
  return true;
}

TEST_F(Program, StopWhileStreamingEndsPromptlyWithAWholeReportShown) {
  auto ours = vm::VirtualDevice::Streaming({"--length", "8", "--rate", "200", "--pattern", "ramp", "--quiet"});
  ASSERT_TRUE(ours->ok());
  CVantrelDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    Strings first;
    ASSERT_TRUE(WaitFor([&] { return (first = Lines(dlg.m_listReport)).size() == 9; }));
    ASSERT_TRUE(WaitFor([&] { return Lines(dlg.m_listReport) != first; })) << "the list stands still";
    // The reader empties the list and adds line by line, each a message of its own, so
    // the list may be caught between two of them; once it has all its lines, they are
    // one report's, never a mixture of two.
    int whole = 0;
    for (int i = 0; i < 40; ++i) {
      Strings shown = Lines(dlg.m_listReport);
      if (shown.size() == 9) {
        ++whole;
        EXPECT_TRUE(IsRampReport(shown, 8)) << ::testing::PrintToString(shown);
      }
      EXPECT_LE(shown.size(), 9u);
      Idle(5);
    }
    EXPECT_GT(whole, 0);
    Stop(dlg);
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, Concat(kStarted, {"Terminated reading"})) && ReaderEnded(dlg); },
                        vm::kHangGuardMs));
    Strings last = Lines(dlg.m_listReport);
    EXPECT_TRUE(IsRampReport(last, 8)) << ::testing::PrintToString(last);
    Idle(200);
    EXPECT_EQ(Lines(dlg.m_listReport), last) << "something still reads after STOP";
  });
}

TEST_F(Program, CloseWhileStreamingEndsPromptly) {
  auto ours = vm::VirtualDevice::Streaming({"--length", "8", "--rate", "200", "--quiet"});
  ASSERT_TRUE(ours->ok());
  CVantrelDlg dlg;
  HWND hDlg = nullptr;
  RunDialog(dlg, [&] {
    hDlg = dlg.m_hWnd;
    Begin(dlg);
    Strings first;
    ASSERT_TRUE(WaitFor([&] { return (first = Lines(dlg.m_listReport)).size() == 9; }));
    ASSERT_TRUE(WaitFor([&] { return Lines(dlg.m_listReport) != first; }));
    u32::WidgetOf(dlg.m_hWnd)->close();
  });
  EXPECT_FALSE(::IsWindow(hDlg));
  EXPECT_EQ(dlg.m_pReadThread, nullptr);
  const auto took = EndedAfterScript();
  EXPECT_LT(took, vm::kHangGuard) << "the dialog took " << took.count() << " ms to end";
}

// The device goes away while the reader waits and comes back (a new node, a new uhid
// device): a second BEGIN finds it, without STOP first, and reads from it.
TEST_F(Program, SecondBeginAfterTheDeviceWasRemovedAndCreatedAgain) {
  auto ours = std::make_unique<vm::VirtualDevice>();
  ASSERT_TRUE(ours->ok());
  CVantrelDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, kStarted); }));
    ASSERT_TRUE(ours->Send({1, 2, 3, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(WaitFor([&] { return ReportIs(dlg, ReportLines({1, 2, 3, 4, 5, 6, 7, 8}, 8)); }));

    ours.reset();  // unplugged: the reader's reads fail from now on
    Idle(300);
    EXPECT_EQ(Lines(dlg.m_listStatus), kStarted);
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines({1, 2, 3, 4, 5, 6, 7, 8}, 8));

    ours = std::make_unique<vm::VirtualDevice>();
    ASSERT_TRUE(ours->ok());
    Begin(dlg);
    Strings twice = Concat(Concat(kStarted, {"Terminated reading"}), kStarted);
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, twice); })) << ::testing::PrintToString(Lines(dlg.m_listStatus));
    ASSERT_TRUE(ours->Send({8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(WaitFor([&] {
      return ReportIs(dlg, ReportLines({8, 7, 6, 5, 4, 3, 2, 1}, 8));
    })) << ::testing::PrintToString(Lines(dlg.m_listReport));

    ASSERT_TRUE(WaitFor(ReaderWaitsInRead));
    Stop(dlg);
    ASSERT_TRUE(ours->Send({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(WaitFor([&] { return StatusIs(dlg, Concat(twice, {"Terminated reading"})); }));
    EXPECT_EQ(Lines(dlg.m_listReport), ReportLines({0, 0, 0, 0, 0, 0, 0, 0}, 8));
  });
}

// Unplugged while reading and STOP pressed: every read fails at once now, so STOP ends the
// reader without waiting for a report that cannot come.
TEST_F(Program, StopAfterTheDeviceWasRemovedEndsAtOnce) {
  auto ours = std::make_unique<vm::VirtualDevice>();
  ASSERT_TRUE(ours->ok());
  CVantrelDlg dlg;
  RunDialog(dlg, [&] {
    Begin(dlg);
    ASSERT_TRUE(WaitFor(ReaderWaitsInRead));
    ours.reset();
    Idle(200);
    Stop(dlg);
    EXPECT_TRUE(WaitFor([&] { return StatusIs(dlg, Concat(kStarted, {"Terminated reading"})); }, vm::kHangGuardMs));
    EXPECT_TRUE(WaitFor([&] { return ReaderEnded(dlg); }, vm::kHangGuardMs));
  });
}

// Every report the reader puts in the report list, in order, with the time since `since`
// at which the reader emptied the list for it: the list itself shows only the last one.
class ReportLog {
 public:
  ReportLog(const CListBox& list, std::chrono::steady_clock::time_point since) {
    s_since = since;
    s_reports.clear();
    s_list = list.m_hWnd;
    s_prev =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(list.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
  ~ReportLog() {
    if (::IsWindow(s_list)) ::SetWindowLongPtrA(s_list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_prev));
  }
  struct Shown {
    std::chrono::milliseconds at;
    Strings lines;
  };
  static const std::vector<Shown>& Reports() { return s_reports; }

 private:
  static LRESULT CALLBACK Proc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_RESETCONTENT)
      s_reports.push_back(
          {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s_since), {}});
    if (message == LB_ADDSTRING && !s_reports.empty())
      s_reports.back().lines.push_back(reinterpret_cast<const char*>(lParam));
    return ::CallWindowProcA(s_prev, hWnd, message, wParam, lParam);
  }
  static inline WNDPROC s_prev = nullptr;
  static inline HWND s_list = nullptr;
  static inline std::chrono::steady_clock::time_point s_since{};
  static inline std::vector<Shown> s_reports;
};

// A recording of two devices (two-devices.hid), its second, a sensor of another maker,
// played as ours: BEGIN finds it, and the reader shows every report the recording has of
// that device, in order, report ID first. None comes sooner after BEGIN than its time in
// the recording, whose clock starts when the program opens the node, after BEGIN.
TEST_F(Program, ReplayedRecordingShowsEachReportOfItsDeviceInOrderAndNoneEarly) {
  vm::VirtualDevice mouse(vm::OtherMouse());
  auto ours = vm::VirtualDevice::Streaming({"--replay", vm::BesideThisProgram("two-devices.hid"), "--replay-device",
                                            "1", "--vendor", "0x2702", "--product", "0x1980", "--quiet"});
  ASSERT_TRUE(mouse.ok() && ours->ok());
  const std::vector<std::pair<std::chrono::milliseconds, Strings>> want = {
      {std::chrono::milliseconds(1000), ReportLines({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 8, 3)},
      {std::chrono::milliseconds(1200), ReportLines({0xff, 0x80, 0x7f, 0x00, 0x10, 0x20, 0x30, 0x40}, 8, 3)},
      {std::chrono::milliseconds(1210), ReportLines({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, 8, 3)},
      {std::chrono::milliseconds(1750), ReportLines({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 8, 3)},
      {std::chrono::milliseconds(2000), ReportLines({0xfe, 0xfd, 0xfc, 0xfb, 0xfa, 0xf9, 0xf8, 0xf7}, 8, 3)},
  };
  CVantrelDlg dlg;
  RunDialog(dlg, [&] {
    ReportLog log(dlg.m_listReport, std::chrono::steady_clock::now());
    Begin(dlg);
    ASSERT_TRUE(WaitFor([&] { return StatusIs(dlg, kStarted); })) << ::testing::PrintToString(Lines(dlg.m_listStatus));
    ASSERT_TRUE(WaitFor([&] { return log.Reports().size() >= want.size() && log.Reports().back().lines.size() == 9; }))
        << log.Reports().size() << " reports shown";
    Idle(300);
    const auto& shown = log.Reports();
    ASSERT_EQ(shown.size(), want.size()) << "reports that the recording does not have";
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(shown[i].lines, want[i].second) << "report " << i;
      EXPECT_GE(shown[i].at, want[i].first) << "report " << i << " came early";
    }
  });
}

// The program itself, as installed: it starts with the libraries and the Qt plugin of the
// image and stays up until it is told to end, touching no device before BEGIN.
TEST(InstalledProgram, StartsAndWaitsForTheUser) {
  std::string path = vm::BesideThisProgram("vantrel");
  if (access(path.c_str(), X_OK) != 0) GTEST_SKIP() << "no vantrel program in the image";
  vm::VirtualDevice ours;
  ASSERT_TRUE(ours.ok());
  pid_t pid = fork();
  if (pid == 0) {
    execl(path.c_str(), path.c_str(), nullptr);
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << "vantrel ended by itself, status " << status;
  // Nothing opens the device before BEGIN.
  std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  int opened = 0;
  if (DIR* d = opendir(fds.c_str())) {
    while (dirent* e = readdir(d)) {
      char target[256] = {0};
      std::string link = fds + "/" + e->d_name;
      if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target) == ours.node()) ++opened;
    }
    closedir(d);
  }
  EXPECT_EQ(opened, 0);
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
}

// The unprivileged side of the test below, in a process of its own (the hint is once per
// process): two BEGINs on a machine where our node is root's. Exit status 0 when both
// said "Device not detected" and nothing else.
int UnprivilegedChild() {
  CVantrelDlg dlg;
  Strings status;
  RunDialog(dlg, [&] {
    dlg.SendDlgItemMessage(IDC_BEGIN, BM_CLICK);
    dlg.SendDlgItemMessage(IDC_BEGIN, BM_CLICK);
    status = Lines(dlg.m_listStatus);
  });
  return status == Strings{"Device not detected", "Device not detected"} ? 0 : 1;
}

// Runs UnprivilegedChild as the unprivileged user and gives back what it wrote on standard
// error; fails the test unless both searches said "Device not detected" and nothing else.
std::string TwoSearchesAsTester() {
  passwd* pw = getpwnam("tester");
  EXPECT_NE(pw, nullptr) << "no unprivileged user in /etc/passwd";
  if (!pw) return {};
  std::string runtime = "/tmp/runtime-" + std::to_string(pw->pw_uid);
  mkdir(runtime.c_str(), 0700);
  EXPECT_EQ(chown(runtime.c_str(), pw->pw_uid, pw->pw_gid), 0);
  vm::ChildRun child =
      vm::RunSelfAs(*pw, {"--unprivileged-child"}, {{"HOME", pw->pw_dir}, {"XDG_RUNTIME_DIR", runtime}});
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
      << "the status lines were not two \"Device not detected\"; stderr:\n"
      << child.standardError;
  return child.standardError;
}

// The program's own lines on standard error; Qt may say things of its own there.
Strings ProgramsLines(const std::string& text) {
  Strings lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("vantrel: ", 0) == 0) lines.push_back(l);
  return lines;
}

// Without the udev rule the node is root's: the program says it cannot find the device,
// and standard error says once why and where to read about it.
TEST_F(Program, NodeWithoutPermissionHintsOnceAcrossSearches) {
  vm::VirtualDevice mouse(vm::OtherMouse());
  vm::VirtualDevice ours;
  ASSERT_TRUE(mouse.ok() && ours.ok());
  struct stat st;
  ASSERT_EQ(stat(ours.node().c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0006, 0u) << "the node is open to everyone; nothing to test";

  const std::string text = TwoSearchesAsTester();
  EXPECT_EQ(ProgramsLines(text), Strings{"vantrel: the device is at " + ours.node() +
                                         ", but you may not open it; see \"DEVICE ACCESS\" in vantrel(1)."})
      << text;
}

// With no device of its own present, the program says so once, and where to read about it.
TEST_F(Program, NoDeviceHintsOnceAcrossSearches) {
  vm::VirtualDevice mouse(vm::OtherMouse());
  ASSERT_TRUE(mouse.ok());

  const std::string text = TwoSearchesAsTester();
  EXPECT_EQ(ProgramsLines(text),
            Strings{"vantrel: no HID device 2702:1980 is present; see \"DEVICE NOT DETECTED\" in vantrel(1)."})
      << text;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // a hang still shows how far the tests got
  const bool child = argc == 2 && std::string(argv[1]) == "--unprivileged-child";
  if (!child) ::testing::InitGoogleTest(&argc, argv);
  if (!u32::InitApplication(argc, argv)) return 1;
  if (child) {
    int result = UnprivilegedChild();
    u32::ShutdownApplication();
    return result;
  }
  int result = RUN_ALL_TESTS();
  u32::ShutdownApplication();
  return result;
}
