// SPDX-License-Identifier: MIT
// vantrel-bench: what the report path costs a user. How fast the real program shows reports,
// what it costs at a device's real rates and how late each report is listed, next to a
// plain Qt viewer of the same device; the same on one CPU; what a silent device costs; how
// quickly STOP and the close request take effect.
//
//   QT_QPA_PLATFORM=offscreen build/bench/vantrel-bench/vantrel-bench     # about 75 s
//
// One run prints every figure as `key: value`. A figure of the plain Qt viewer (anchor.cpp)
// follows the program's under the same name with the prefix `anchor_`.
//   reports_per_second           reports read and shown (list emptied, 8 lines sent) per s,
//                                the device always having one ready
//   baseline_reports_per_second  the same reader work, each list change through
//                                QMetaObject::invokeMethod(Qt::BlockingQueuedConnection)
//   idle_cpu_ms_per_10s          process CPU over 10 s with the reader waiting on a silent
//                                device
//   stop_ms_streaming            STOP click queued -> "Terminated reading" in the status list,
//                                while reports stream at full speed
//   stop_click_delivery_ms       of that, the time until the queued click reached the button
//   close_ms_silent              close request queued -> end of the modal run, with the reader
//                                waiting on a silent device
//   lines_per_second_512         reports_per_second with 512-byte reports, times 512
//   cpu_ms_per_s_at_R            8-byte reports sent R times a second on an absolute
//                                schedule: CPU time of the whole process per second of wall
//                                time (1000 = one core), less the simulated device's own
//                                thread (building and queueing each report, waking the reader)
//   shown_per_s_at_R             of those, reports whose last line reached the list per s
//   latency_p50_us_at_R, latency_p99_us_at_R
//                                report queued by the device -> its last line in the list
//                                (the list's content, as LB_GETTEXT sees it; the view follows
//                                at most 16 ms later); one not listed at the end counts with
//                                the time it waited
//   device_lag_ms_max_at_R       how far behind its schedule the simulated device fell at
//                                worst (it shares the CPUs with the viewer): a large figure
//                                marks a run whose other figures were disturbed
//   one_cpu_...                  the same in a child process confined to one CPU (the
//                                first this process may use) with sched_setaffinity
//   one_cpu_handover_round_trip_us
//                                there, two threads handing the CPU to each other and
//                                back with sched_yield: the least one sent message costs
//   one_cpu_messages_floor_cpu_ms_per_s_at_1000
//                                that, times the messages of a report (the emptying and
//                                one a byte), at 1,000 reports a second: what the sends
//                                alone cost there, before any work
#include "bench.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Confines this process (every thread started from now on) to the first CPU it may use.
int PinToOneCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
  }
  return -1;
}

// Runs this program again with `args` and returns what it printed; a child that fails
// leaves an "error" figure.
bench::Figures RunChild(std::vector<const char*> args) {
  int out[2];
  if (pipe(out) != 0) return bench::Figures::Parse("error: no pipe\n");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    args.insert(args.begin(), "vantrel-bench");
    args.push_back(nullptr);
    execv("/proc/self/exe", const_cast<char* const*>(args.data()));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += "error: child " + std::string(args.empty() ? "" : args[0]) + " failed\n";
  return bench::Figures::Parse(text);
}

bool Has(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool anchor = Has(argc, argv, "--anchor");
  const bool oneCpu = Has(argc, argv, "--one-cpu");
  int cpu = oneCpu ? PinToOneCpu() : -1;
  if (oneCpu && cpu < 0) {
    std::perror("vantrel-bench: sched_setaffinity");
    return 1;
  }
  // Qt sees the program name only: the flags are ours.
  static char* qtArgv[] = {argv[0], nullptr};
  static int qtArgc = 1;
  if (anchor || oneCpu) {
    bench::Figures fig = anchor ? bench::RunAnchor(qtArgc, qtArgv, oneCpu) : bench::RunProgram(qtArgc, qtArgv, true);
    if (oneCpu && !anchor) {
      fig.Add("pinned_to_cpu", cpu);
      // What the sent messages alone must cost at 1,000 reports a second, each report being
      // one emptying and one line per byte: a CPU hand-over there and one back per message.
      const double us = bench::HandOverRoundTripUs();
      fig.Add("handover_round_trip_us", us, 2);
      fig.Add("messages_floor_cpu_ms_per_s_at_1000", us * (bench::kReportBytes + 1), 1);
    }
    fig.Print();
    return fig.Find("error") ? 1 : 0;
  }

  // The children run before this process starts Qt, each on its own.
  const bench::Figures anchorFig = RunChild({"--anchor"});
  const bench::Figures oneCpuFig = RunChild({"--one-cpu"});
  const bench::Figures oneCpuAnchorFig = RunChild({"--anchor", "--one-cpu"});
  const bench::Figures own = bench::RunProgram(qtArgc, qtArgv, false);

  bench::Figures all;
  auto merge = [&](const bench::Figures& program, const bench::Figures& anchorSide, const std::string& prefix) {
    for (const auto& [key, value] : program.Lines()) {
      if (key == "error") continue;
      all.AddText(prefix + key, value);
      if (const std::string* a = anchorSide.Find(key)) all.AddText("anchor_" + prefix + key, *a);
    }
  };
  merge(own, anchorFig, "");
  merge(oneCpuFig, oneCpuAnchorFig, "one_cpu_");
  bool failed = false;
  for (const bench::Figures* f : {&own, &anchorFig, &oneCpuFig, &oneCpuAnchorFig})
    if (const std::string* e = f->Find("error")) {
      all.AddText("error", *e);
      failed = true;
    }
  all.Print();
  return failed ? 1 : 0;
}
