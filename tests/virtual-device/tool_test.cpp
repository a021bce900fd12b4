// SPDX-License-Identifier: MIT
// vantrel-virtual-device refusing what it must refuse before it opens /dev/uhid: hostile
// recordings and a bad command line, each with its exit status and its message. The tool
// runs as a child with its standard error collected; a limit on time is a hang guard.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the tool as a child process and compares its exit status and its complete standard error
// with what each bad input should give. The fixture keeps a temporary folder in which the main
// test writes its recordings; a table then pairs each command line with its expected message, and
// RunTool carries out one row at a time. Help goes to standard output, which RunTool discards, so
// its test goes through the shell and a file instead.
struct ToolRun {
  int status = -1;  // the exit status; -1 when it did not exit by itself
  std::string standardError;
};

constexpr auto kHangGuard = std::chrono::seconds(30);

ToolRun RunTool(const std::vector<std::string>& args) {
  // The strings here own the characters that argv points to, so this vector must not change once
  // the pointers are taken.
  std::vector<std::string> all = {VANTREL_VIRTUAL_DEVICE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int err[2];
  // Close-on-exec drops both pipe ends when the tool starts. The copy that dup2 puts on descriptor
  // 2 doesn't inherit the flag, so standard error stays connected.
  if (pipe2(err, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, and 127 can't be mistaken for the expected 2.
    _exit(127);
  }
  // While the parent held this write end, read would never report end of file, and each run would
  // last until the deadline.
  close(err[1]);
  ToolRun run;
  // One deadline covers the whole run, so a child that keeps writing a little at a time can't
  // extend it.
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{err[0], POLLIN, 0};
    // The count is checked first because poll takes a negative timeout as no limit.
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    const ssize_t n = read(err[0], buf, sizeof buf);
    // Zero means that the last write end has closed, normally because the child ended.
    if (n <= 0) break;
    run.standardError.append(buf, static_cast<size_t>(n));
  }
  close(err[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit. It also reaps a killed child, whose status stays -1 because WIFEXITED is false.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

class ToolRefuses : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs going on at the same time out of each other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("vantrel-tool-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  // A recording file of this text.
  static std::string File(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // child opens it. Binary mode and the string's own length preserve NULs and line ends.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::filesystem::path dir_;
};
std::filesystem::path ToolRefuses::dir_;

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string expected;           // the whole of standard error
};

std::string Repeat(const std::string& part, size_t times) {
  std::string all;
  for (size_t i = 0; i < times; ++i) all += part;
  return all;
}

TEST_F(ToolRefuses, HostileRecordingsAndBadCommandLinesWithStatus2) {
  // Words with terminal controls, a NUL and a 10 MB line; a file of a million short reports
  // whose last line is bad.
  const std::string head = "R: 1 c0\nN: x\n";
  const std::string files[][2] = {
      {"escape.hid", head + std::string("E: 000000.000000 1 \x1b[2J\x1b]0;owned\x07\0zz\n", 37)},
      {"long-word.hid", head + "E: 000000.000000 1 " + std::string(50'000, 'q') + "\n"},
      {"long-line.hid", head + "E: 000000.000000 4096 " + Repeat("ab ", 10'000'000 / 3) + "\n"},
      {"late-fault.hid", head + Repeat("E: 000000.000000 1 01\n", 1'000'000) + "E: 1.0 1 01 02\n"},
      {"good.hid", head + "E: 000000.000000 1 01\n"},
  };
  // Same order as files: the cases below pick recordings by position, so a new entry belongs at
  // the end.
  std::string path[std::size(files)];
  for (size_t i = 0; i < std::size(files); ++i) path[i] = File(files[i][0], files[i][1]);
  const std::string dir = dir_.string();
  // Follows the message only when the command line itself is wrong, not when a recording can't be
  // used.
  const std::string tryHelp = "Try 'vantrel-virtual-device --help'.\n";
  const std::string me = "vantrel-virtual-device: ";

  // Rows that test options or the device number use the good recording, path[4], so that nothing
  // in the file can be the reason for refusal.
  const Case cases[] = {
      {"EndlessInput", {"--replay", "/dev/zero"}, me + "/dev/zero:1: a line longer than 65536 bytes\n"},
      {"TenMegabyteLine", {"--replay", path[2]}, me + path[2] + ":3: a line longer than 65536 bytes\n"},
      {"TerminalControlsEscaped",
       {"--replay", path[0]},
       me + path[0] + ":3: E: needs bytes as two hex digits each, not \"\\x1b[2J\\x1b]0;owned\\x07\\x00zz\"\n"},
      {"LongWordCut",
       {"--replay", path[1]},
       me + path[1] + ":3: E: needs bytes as two hex digits each, not \"qqqqqqqqqqqqqqqqqqqqqqqq...\"\n"},
      {"FaultAfterAMillionReports",
       {"--replay", path[3]},
       me + path[3] + ":1000003: E: needs the length 1, but 2 bytes follow\n"},
      {"Directory", {"--replay", dir}, me + dir + ": is a directory, not a recording\n"},
      {"Missing", {"--replay", dir + "/none.hid"}, me + dir + "/none.hid: cannot open: No such file or directory\n"},
      {"NoSuchDevice", {"--replay=" + path[4], "--replay-device=3"}, me + path[4] + ": no device 3 in the recording\n"},
      {"RateTooLowForTheClock",
       {"--replay", path[4], "--rate", "1e-300"},
       me + "bad value for --rate: 1e-300 (0, or 0.001 to 1000000 reports a second)\n" + tryHelp},
      {"RateNotANumber",
       {"--rate=nan"},
       me + "bad value for --rate: nan (0, or 0.001 to 1000000 reports a second)\n" + tryHelp},
      {"RateInfinite",
       {"--rate", "inf"},
       me + "bad value for --rate: inf (0, or 0.001 to 1000000 reports a second)\n" + tryHelp},
      {"ValueAfterEquals", {"--vendor=0x10000"}, me + "bad value for --vendor: 0x10000\n" + tryHelp},
      {"EmptyValueAfterEquals", {"--count="}, me + "bad value for --count: \n" + tryHelp},
      {"ValueForAFlag", {"--quiet=yes"}, me + "--quiet takes no value\n" + tryHelp},
      {"StrayArgument",
       {"--vendor", "0x2702", "recording.hid"},
       me + "unexpected argument 'recording.hid' (the tool takes options only)\n" + tryHelp},
      {"ArgumentAfterDashes",
       {"--", "--quiet"},
       me + "unexpected argument '--quiet' (the tool takes options only)\n" + tryHelp},
      {"UnknownOption", {"--vendr=1"}, me + "unknown option --vendr\n" + tryHelp},
      {"MissingValue", {"--product"}, me + "--product needs a value\n" + tryHelp},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    const ToolRun run = RunTool(args);
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, with the name
    // telling which one failed.
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_EQ(run.standardError, c.expected) << c.name;
  }
}

TEST(ToolHelp, NamesEverySignalThatRemovesTheDeviceAndTheEqualsForm) {
  const std::string out = [] {
    const std::string path = std::filesystem::temp_directory_path() / ("vantrel-help-" + std::to_string(getpid()));
    const std::string command = std::string(VANTREL_VIRTUAL_DEVICE) + " --help > " + path;
    // ASSERT_EQ wouldn't compile here, because it returns no value and this lambda returns a
    // string.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks, so a failed one leaves no file behind.
    std::filesystem::remove(path);
    return text;
  }();
  EXPECT_NE(out.find("SIGINT, SIGTERM and SIGHUP"), std::string::npos) << out;
  EXPECT_NE(out.find("--vendor=0x2702"), std::string::npos) << out;
}

}  // namespace
