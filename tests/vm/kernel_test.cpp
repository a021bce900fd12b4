// SPDX-License-Identifier: MIT
// The kernel side alone, with plain system calls: the virtual device becomes a hidraw node
// that delivers exactly the reports it sends. When this fails, the layer tests cannot mean
// anything.
#include "virtual_device.h"

#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

#include <fstream>
#include <optional>

namespace {

struct Fd {
  int fd;
  explicit Fd(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

TEST(Kernel, VirtualDeviceBecomesHidrawNode) {
  vm::VirtualDevice dev({"--length", "8"});
  ASSERT_TRUE(dev.ok());
  EXPECT_EQ(dev.node().rfind("/dev/hidraw", 0), 0u) << dev.node();
  Fd f(dev.node());
  ASSERT_GE(f.fd, 0) << strerror(errno);
  hidraw_devinfo info{};
  ASSERT_EQ(ioctl(f.fd, HIDIOCGRAWINFO, &info), 0);
  EXPECT_EQ(info.bustype, 3);  // BUS_USB
  EXPECT_EQ(static_cast<unsigned short>(info.vendor), 0x2702);
  EXPECT_EQ(static_cast<unsigned short>(info.product), 0x1980);
}

TEST(Kernel, ReportsArriveThroughPlainRead) {
  vm::VirtualDevice dev({"--length", "4"});
  ASSERT_TRUE(dev.ok());
  Fd f(dev.node());
  ASSERT_GE(f.fd, 0);
  ASSERT_TRUE(dev.Send({1, 2, 0xfe, 0xff}));
  unsigned char buf[64];
  ASSERT_EQ(read(f.fd, buf, sizeof buf), 4);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), (std::vector<unsigned char>{1, 2, 0xfe, 0xff}));
}

// What the kernel hands hidraw when a device sends a report of another length than its
// descriptor states: a shorter one is dropped, a longer one passed on whole. The layer's
// padding and cutting see only what gets through.
TEST(Kernel, ReportsOfOtherLengths) {
  vm::VirtualDevice dev({"--length", "4"});
  ASSERT_TRUE(dev.ok());
  Fd f(dev.node());
  ASSERT_GE(f.fd, 0);
  ASSERT_TRUE(dev.Send({1}));
  ASSERT_TRUE(dev.Send({1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(dev.Send({7, 7, 7, 7}));
  std::vector<std::vector<unsigned char>> got;
  unsigned char buf[64];
  for (;;) {
    pollfd p{f.fd, POLLIN, 0};
    if (poll(&p, 1, 500) <= 0) break;
    ssize_t n = read(f.fd, buf, sizeof buf);
    if (n < 0) break;
    got.emplace_back(buf, buf + n);
  }
  EXPECT_EQ(got, (std::vector<std::vector<unsigned char>>{{1, 2, 3, 4, 5, 6}, {7, 7, 7, 7}}));
}

TEST(Kernel, NumberedReportKeepsItsIdByte) {
  vm::VirtualDevice dev({"--length", "3", "--report-id", "5"});
  ASSERT_TRUE(dev.ok());
  Fd f(dev.node());
  ASSERT_GE(f.fd, 0);
  ASSERT_TRUE(dev.Send({7, 8, 9}));
  unsigned char buf[64];
  ASSERT_EQ(read(f.fd, buf, sizeof buf), 4);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 4), (std::vector<unsigned char>{5, 7, 8, 9}));
}

TEST(Kernel, RemovedDeviceEndsThePendingRead) {
  vm::VirtualDevice dev;
  ASSERT_TRUE(dev.ok());
  Fd f(dev.node());
  ASSERT_GE(f.fd, 0);
  std::thread remover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dev.Remove();
  });
  unsigned char buf[64];
  ssize_t n = read(f.fd, buf, sizeof buf);
  int err = errno;
  remover.join();
  EXPECT_EQ(n, -1);
  EXPECT_EQ(err, EIO);
}

// Requests from a program to the device get an answer at once (the kernel would otherwise
// wait seconds for one): the last input report for an input request, an error for anything
// the device does not have.
TEST(Tool, AnswersReportRequests) {
  vm::VirtualDevice dev({"--length", "4"});
  ASSERT_TRUE(dev.ok());
  Fd f(dev.node());
  ASSERT_GE(f.fd, 0);
  ASSERT_TRUE(dev.Send({4, 3, 2, 1}));
  auto start = std::chrono::steady_clock::now();
  unsigned char buf[16] = {0};
  ASSERT_EQ(ioctl(f.fd, HIDIOCGINPUT(5), buf), 5) << strerror(errno);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 5), (std::vector<unsigned char>{0, 4, 3, 2, 1}));
  unsigned char feature[16] = {3};
  EXPECT_EQ(ioctl(f.fd, HIDIOCGFEATURE(sizeof feature), feature), -1);
  unsigned char set[4] = {0, 1, 2, 3};
  EXPECT_EQ(ioctl(f.fd, HIDIOCSFEATURE(sizeof set), set), -1);
  // A request left unanswered costs the kernel's wait of 5 s; below that is slack for the
  // emulator, which can stand still for a while on a busy host.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// The tool's own timer mode, as a person runs it: COUNT reports of the pattern, then the
// device is gone; a signal removes it just as cleanly.
struct Tool {
  pid_t pid = -1;
  int out = -1;
  std::string node;

  explicit Tool(std::vector<std::string> args) {
    int p[2];
    if (pipe2(p, O_CLOEXEC)) return;
    args.insert(args.begin(), vm::ToolPath());
    std::vector<char*> argv = vm::ArgvOf(args);
    pid = fork();
    if (pid == 0) {
      dup2(p[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(p[1]);
    out = p[0];
    FILE* f = fdopen(out, "r");
    char line[256];
    if (f && fgets(line, sizeof line, f) && strncmp(line, "node ", 5) == 0) {
      node = line + 5;
      node.pop_back();
    }
    if (f) fclose(f);
  }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(Tool, SendsCountReportsAtTheRateThenRemovesTheDevice) {
  // Reports start once the node is open, so all five reach this reader.
  Tool t({"--length", "3", "--count", "5", "--rate", "20", "--pattern", "ramp", "--quiet"});
  ASSERT_FALSE(t.node.empty());
  Fd f(t.node);
  ASSERT_GE(f.fd, 0);
  std::vector<std::vector<unsigned char>> got;
  auto start = std::chrono::steady_clock::now();
  unsigned char buf[16];
  for (int i = 0; i < 5; ++i) {
    ssize_t n = read(f.fd, buf, sizeof buf);
    if (n < 0) break;
    got.emplace_back(buf, buf + n);
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(t.Wait(), 0);
  ASSERT_EQ(got.size(), 5u);
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], (std::vector<unsigned char>{static_cast<unsigned char>(i), static_cast<unsigned char>(i + 1),
                                                  static_cast<unsigned char>(i + 2)}));
  EXPECT_GE(elapsed, std::chrono::milliseconds(150)) << "reports came faster than the rate";
  EXPECT_EQ(read(f.fd, buf, sizeof buf), -1) << "the device outlived its count";
  EXPECT_FALSE(Exists(t.node));
}

TEST(Tool, SignalRemovesTheDevice) {
  Tool t({"--rate", "50", "--quiet"});
  ASSERT_FALSE(t.node.empty());
  EXPECT_TRUE(Exists(t.node));
  kill(t.pid, SIGTERM);
  EXPECT_EQ(t.Wait(), 0);
  EXPECT_FALSE(Exists(t.node));
}

// A replayed device, as hidraw shows it: the recording's descriptor, name and bus, the
// identity given in place of its I: line, and its reports, one for each request (the
// --wait-stdin form, which the Windows programs' VM test uses too).
TEST(Tool, ReplayGivesTheRecordedDeviceAndItsReports) {
  vm::VirtualDevice dev(
      {"--replay", vm::BesideThisProgram("two-devices.hid"), "--replay-device", "1", "--product", "0x1980", "--quiet"});
  ASSERT_TRUE(dev.ok());
  Fd f(dev.node());
  ASSERT_GE(f.fd, 0);
  hidraw_devinfo info{};
  ASSERT_EQ(ioctl(f.fd, HIDIOCGRAWINFO, &info), 0);
  EXPECT_EQ(info.bustype, 3);
  EXPECT_EQ(static_cast<unsigned short>(info.vendor), 0x1234) << "the recording's vendor";
  EXPECT_EQ(static_cast<unsigned short>(info.product), 0x1980) << "the product of --product";
  char name[256] = {};
  ASSERT_GE(ioctl(f.fd, HIDIOCGRAWNAME(sizeof name), name), 0);
  EXPECT_STREQ(name, "Contoso Environment Sensor");
  hidraw_report_descriptor rd{};
  rd.size = 23;
  ASSERT_EQ(ioctl(f.fd, HIDIOCGRDESC, &rd), 0);
  const std::vector<unsigned char> descriptor(rd.value, rd.value + 23);
  EXPECT_EQ(descriptor,
            (std::vector<unsigned char>{0x06, 0x00, 0xff, 0x09, 0x01, 0xa1, 0x01, 0x85, 0x03, 0x15, 0x00, 0x26,
                                        0xff, 0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0xc0}));
  int size = 0;
  ASSERT_EQ(ioctl(f.fd, HIDIOCGRDESCSIZE, &size), 0);
  EXPECT_EQ(size, 23);
  // The first and second of device 1's reports, none of the mouse's between them.
  unsigned char buf[64];
  ASSERT_TRUE(dev.SendNext());
  ASSERT_EQ(read(f.fd, buf, sizeof buf), 9);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 9),
            (std::vector<unsigned char>{0x03, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}));
  ASSERT_TRUE(dev.SendNext());
  ASSERT_EQ(read(f.fd, buf, sizeof buf), 9);
  EXPECT_EQ(std::vector<unsigned char>(buf, buf + 9),
            (std::vector<unsigned char>{0x03, 0xff, 0x80, 0x7f, 0x00, 0x10, 0x20, 0x30, 0x40}));
}

// A report descriptor the kernel's HID parser refuses: an End Collection with no collection
// open. hid-generic fails to bind it, so the kernel never starts the device.
const char* const kRefusedDescriptor = "c0";

// The tool with standard input and both outputs on pipes, run to its end. With `input`, that
// is all of its standard input; without, the input stays open until the tool has ended.
struct Finished {
  int status = -1;
  std::string out, err;
};

Finished RunTool(std::vector<std::string> args, std::optional<std::string> input) {
  Finished f;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return f;
  args.insert(args.begin(), vm::ToolPath());
  std::vector<char*> argv = vm::ArgvOf(args);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (input) {
    if (write(in[1], input->data(), input->size()) != static_cast<ssize_t>(input->size())) f.err = "short write";
    close(in[1]);
  }
  // The 30 s are a hang guard only: the tool gives up on its own after a few seconds.
  bool hung = false;
  auto drain = [&hung](int fd, std::string& into) {
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    for (;;) {
      int r = hung ? 0 : poll(&p, 1, 30000);
      if (r <= 0) {
        hung = true;
        break;
      }
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      into.append(buf, static_cast<size_t>(n));
    }
    close(fd);
  };
  drain(out[0], f.out);
  drain(err[0], f.err);
  if (hung) kill(pid, SIGKILL);
  if (!input) close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return f;
}

TEST(Tool, ReportsADeviceTheKernelNeverStarts) {
  for (bool waitStdin : {false, true}) {
    SCOPED_TRACE(waitStdin ? "--wait-stdin, input left open" : "timer mode");
    std::vector<std::string> args = {"--descriptor", kRefusedDescriptor};
    if (waitStdin) args.push_back("--wait-stdin");
    Finished f = RunTool(args, std::nullopt);
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("did not start the device"), std::string::npos) << f.err;
    EXPECT_EQ(f.out.find("node "), std::string::npos) << f.out;
  }
}

TEST(Tool, EndOfInputEndsItBeforeTheKernelStartsTheDevice) {
  // The end of input comes first, so the tool ends cleanly instead of reaching the time
  // limit for the start and failing.
  Finished f = RunTool({"--wait-stdin", "--descriptor", kRefusedDescriptor}, "");
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.err.find("did not start"), std::string::npos) << f.err;
}

// The closing words count the reports, in the singular for one.
TEST(Tool, SaysHowManyReportsInTheSingularForOne) {
  const std::string path = "/tmp/one-report.hid";
  {
    std::ofstream out(path);
    out << "R: 21 06 00 ff 09 01 a1 01 15 00 26 ff 00 75 08 95 01 09 01 81 02 c0\nE: 000000.000000 1 2a\n";
  }
  Finished f = RunTool({"--replay", path, "--wait-stdin"}, "\n");
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.out.find("sent 1\nreplayed 1\n"), std::string::npos) << f.out;
  EXPECT_NE(f.err.find("the recording's 1 report is sent\n"), std::string::npos) << f.err;
  EXPECT_NE(f.err.find(": 1 report sent, device removed\n"), std::string::npos) << f.err;
  f = RunTool({"--wait-stdin", "--length", "2"}, "\n\n");
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.err.find(": 2 reports sent, device removed\n"), std::string::npos) << f.err;
  std::remove(path.c_str());
}

// A line of standard input that is no report is ignored, and quoted short and escaped.
TEST(Tool, IgnoredLineQuotedShortAndEscaped) {
  Finished f = RunTool({"--wait-stdin"}, "\x1b]0;title\x07" + std::string(100, 'z') + "\n\n");
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_NE(f.out.find("sent 1\n"), std::string::npos) << f.out;
  EXPECT_NE(f.err.find("ignored line: \\x1b]0;title\\x07zzzzzzzzzzzzzz...\n"), std::string::npos) << f.err;
  EXPECT_EQ(f.err.find('\x1b'), std::string::npos) << "a control byte reached standard error";
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);  // a hang still shows how far the tests got
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
