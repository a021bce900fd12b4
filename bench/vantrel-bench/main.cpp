// SPDX-License-Identifier: MIT
// vantrel-bench: what the report path costs a user. How fast the real program shows reports,
// what it costs at a device's real rates and how late each report is listed, next to a
// plain Qt viewer of the same device; the same beside other work and on one CPU; what a
// silent device costs; how quickly STOP and the close request take effect.
//
//   QT_QPA_PLATFORM=offscreen build/bench/vantrel-bench/vantrel-bench
//   ... vantrel-bench --check   # also says of each target whether it was met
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
//   wakeups_per_report_at_full_speed
//                                the hand-off's wake-ups per report while reports_per_second
//                                was measured: near 0 with the two threads on two CPUs
//                                (every message comes within a spin), 10 or so with both
//                                on one
//   other_work_cpus_at_full_speed
//                                meanwhile, CPUs' worth of other processes' work on the CPUs
//                                this process may use (their busy time in /proc/stat less
//                                this process's CPU time): on a two-CPU mask, near 1 or more
//                                says the second CPU was not free for the second thread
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
//   partial_refreshes_at_R       refreshes of the report list's view within the window
//                                that showed a report only partly listed (fewer lines
//                                than a report has)
//   wakeups_per_report_at_R      times one side of the window layer's hand-off had to wake
//                                the other (u32::HandoffCounts), per report: about 1 when a
//                                report's burst is carried while both threads run, 9 or
//                                more when every message waits for a wake-up
//   half_loaded_...              the paced figures again in a child process, while busy
//                                processes (plain loops, nice 0) run on half the CPUs this
//                                one may use, rounded up: a build on a few CPUs beside it
//   loaded_...                   the same with one busy process per CPU
//   one_cpu_...                  the same in a child process confined to one CPU (the
//                                first this process may use) with sched_setaffinity
//   one_cpu_handover_round_trip_us
//                                there, two threads handing the CPU to each other and
//                                back with sched_yield: the least one sent message costs
//   one_cpu_messages_floor_cpu_ms_per_s_at_1000
//                                that, times the messages of a report (the emptying and
//                                one a byte), at 1,000 reports a second: what the sends
//                                alone cost there
#include "bench.h"

#include <u32/layer.h>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: vantrel-bench [--check]\n"
    "Measures the report path of the real dialog on a simulated device, next to a plain Qt\n"
    "viewer of the same device, and prints each figure as `key: value`. A run takes about\n"
    "a minute and a half. It needs a display, which may be Qt's offscreen one:\n"
    "QT_QPA_PLATFORM=offscreen vantrel-bench\n"
    "\n"
    "  --check     then print each target as met or missed; exit 1 if one is missed\n"
    "  --help      print this and exit\n"
    "\n"
    "Other work on the machine (a build, a VM, a browser) moves the figures: they are\n"
    "meant to be read beside the plain viewer's of the same run.\n"
    "\n"
    "A run starts itself again for parts measured apart; these run one part alone, and\n"
    "not with --check, which judges a whole run:\n"
    "  --anchor    the plain Qt viewer's paced figures\n"
    "  --one-cpu   the program (or with --anchor the viewer) confined to one CPU\n"
    "  --loaded    the program's (or with --anchor the viewer's) paced figures only,\n"
    "              meant to run beside other work\n";

struct Options {
  bool anchor = false, oneCpu = false, loaded = false, check = false;
};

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

int CpusAllowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// Busy processes, each a plain loop at the nice value it inherits, left to the scheduler
// like any other work; they end with the object (or with this process).
class BusyLoad {
 public:
  explicit BusyLoad(int processes) {
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoad() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoad(const BusyLoad&) = delete;
  BusyLoad& operator=(const BusyLoad&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// Starts Qt's window system in a child process, as every phase does: false, the child
// having said why on stderr, when there is no display to open.
bool WindowSystemStarts(int argc, char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    u32::NewQtApplication(argc, argv, "or run it as QT_QPA_PLATFORM=offscreen vantrel-bench");
    _exit(0);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string what;
    for (size_t i = 1; i + 1 < args.size(); ++i) what += (i > 1 ? " " : "") + std::string(args[i]);
    text += "error: child " + what + " failed\n";
  }
  return bench::Figures::Parse(text);
}

// --- the verdict -------------------------------------------------------------------------

double Value(const bench::Figures& fig, const std::string& key) {
  const std::string* v = fig.Find(key);
  if (!v) return -1;
  char* end = nullptr;
  const double d = std::strtod(v->c_str(), &end);
  return end != v->c_str() ? d : -1;
}

struct Target {
  std::string name;  // what is printed
  std::function<bool(const bench::Figures&)> met;
};

// A latency at most 3 times the plain viewer's in the same run, or 2,000 µs, whichever is
// larger: below that the user sees no difference.
bool NearAnchor(const bench::Figures& f, const std::string& key) {
  const double own = Value(f, key), anchor = Value(f, "anchor_" + key);
  return own >= 0 && anchor >= 0 && own <= std::max(3 * anchor, 2000.0);
}

// The paced phases beside other work, by the prefix of their figures.
constexpr const char* kPacedPrefixes[] = {"", "half_loaded_", "loaded_"};

std::vector<Target> Targets() {
  std::vector<Target> t;
  auto atLeast = [&](const std::string& key, double floor) {
    t.push_back({key + " >= " + std::to_string(static_cast<long>(floor)),
                 [key, floor](const bench::Figures& f) { return Value(f, key) >= floor; }});
  };
  auto atMost = [&](const std::string& key, double ceiling) {
    t.push_back({key + " <= " + std::to_string(static_cast<long>(ceiling)), [key, ceiling](const bench::Figures& f) {
                   const double v = Value(f, key);
                   return v >= 0 && v <= ceiling;
                 }});
  };
  atLeast("reports_per_second", 40000);
  t.push_back({"reports_per_second >= 20 x baseline_reports_per_second", [](const bench::Figures& f) {
                 const double own = Value(f, "reports_per_second"), base = Value(f, "baseline_reports_per_second");
                 return own >= 0 && base > 0 && own >= 20 * base;
               }});
  atLeast("lines_per_second_512", 760000);
  t.push_back({"one_cpu_reports_per_second >= one_cpu_baseline_reports_per_second", [](const bench::Figures& f) {
                 const double own = Value(f, "one_cpu_reports_per_second");
                 return own >= 0 && own >= Value(f, "one_cpu_baseline_reports_per_second");
               }});
  t.push_back({"one_cpu_shown_per_s_at_1000 >= 99% of 1000",
               [](const bench::Figures& f) { return Value(f, "one_cpu_shown_per_s_at_1000") >= 990; }});
  atMost("idle_cpu_ms_per_10s", 5);
  atMost("stop_ms_streaming", 50);
  atMost("close_ms_silent", 50);
  for (const std::string prefix : kPacedPrefixes) {
    for (const bench::PacedRate& p : bench::kPacedRates) {
      const std::string at = "_at_" + std::to_string(p.rate);
      const std::string shown = prefix + "shown_per_s" + at;
      const double floor = 0.99 * p.rate;
      t.push_back({shown + " >= 99% of " + std::to_string(p.rate),
                   [shown, floor](const bench::Figures& f) { return Value(f, shown) >= floor; }});
      const std::string latency = prefix + "latency_p99_us" + at;
      t.push_back({latency + " <= max(3 x anchor, 2000)",
                   [latency](const bench::Figures& f) { return NearAnchor(f, latency); }});
      atMost(prefix + "partial_refreshes" + at, 0);
      if (prefix == "half_loaded_") continue;
      const std::string cpu = prefix + "cpu_ms_per_s" + at;
      t.push_back({cpu + " <= 2 x anchor", [cpu](const bench::Figures& f) {
                     const double own = Value(f, cpu), anchor = Value(f, "anchor_" + cpu);
                     return own >= 0 && anchor > 0 && own <= 2 * anchor;
                   }});
    }
  }
  return t;
}

// Prints each target as met or missed; true when all were met.
bool Verdict(const bench::Figures& fig) {
  std::puts("note: other work on this machine moves these figures; the anchor_ figures of the same run show by how much");
  bool all = true;
  for (const Target& t : Targets()) {
    const bool met = t.met(fig);
    all = all && met;
    std::printf("%s: %s\n", met ? "met" : "missed", t.name.c_str());
  }
  std::printf("verdict: %s\n", all ? "every target met" : "a target missed");
  std::fflush(stdout);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--anchor") {
      opt.anchor = true;
    } else if (a == "--one-cpu") {
      opt.oneCpu = true;
    } else if (a == "--loaded") {
      opt.loaded = true;
    } else if (a == "--check") {
      opt.check = true;
    } else {
      std::fprintf(stderr, "vantrel-bench: unknown option '%s'\nTry 'vantrel-bench --help'.\n", argv[i]);
      return 2;
    }
  }
  if (opt.oneCpu && opt.loaded) {
    std::fputs("vantrel-bench: --one-cpu and --loaded do not go together\n", stderr);
    return 2;
  }
  if (opt.check && (opt.anchor || opt.oneCpu || opt.loaded)) {
    std::fputs("vantrel-bench: --check judges a whole run; it does not go with --anchor, --one-cpu or --loaded\n",
               stderr);
    return 2;
  }
  int cpu = opt.oneCpu ? PinToOneCpu() : -1;
  if (opt.oneCpu && cpu < 0) {
    std::perror("vantrel-bench: sched_setaffinity");
    return 1;
  }
  // Qt sees the program name only: the flags are ours.
  static char* qtArgv[] = {argv[0], nullptr};
  static int qtArgc = 1;
  if (opt.anchor || opt.oneCpu || opt.loaded) {
    const bench::Mode mode = opt.oneCpu ? bench::Mode::OneCpu : opt.loaded ? bench::Mode::Loaded : bench::Mode::Full;
    bench::Figures fig = opt.anchor ? bench::RunAnchor(qtArgc, qtArgv, mode) : bench::RunProgram(qtArgc, qtArgv, mode);
    if (opt.oneCpu && !opt.anchor) {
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

  // Every phase needs the window system: without a display, say so once (as the program
  // does) rather than have each phase fail in turn.
  if (!WindowSystemStarts(qtArgc, qtArgv)) return 1;
  // The children run before this process starts Qt, each on its own.
  const bench::Figures anchorFig = RunChild({"--anchor"});
  const bench::Figures oneCpuFig = RunChild({"--one-cpu"});
  const bench::Figures oneCpuAnchorFig = RunChild({"--anchor", "--one-cpu"});
  // Each viewer beside its own busy processes, started afresh for it.
  auto beside = [](int processes, std::vector<const char*> args) {
    BusyLoad load(processes);
    return RunChild(std::move(args));
  };
  const int cpus = CpusAllowed();
  const bench::Figures halfFig = beside((cpus + 1) / 2, {"--loaded"});
  const bench::Figures halfAnchorFig = beside((cpus + 1) / 2, {"--anchor", "--loaded"});
  const bench::Figures loadedFig = beside(cpus, {"--loaded"});
  const bench::Figures loadedAnchorFig = beside(cpus, {"--anchor", "--loaded"});
  const bench::Figures own = bench::RunProgram(qtArgc, qtArgv, bench::Mode::Full);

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
  merge(halfFig, halfAnchorFig, "half_loaded_");
  merge(loadedFig, loadedAnchorFig, "loaded_");
  bool failed = false;
  for (const bench::Figures* f : std::vector<const bench::Figures*>{&own, &anchorFig, &oneCpuFig, &oneCpuAnchorFig, &halfFig,
                                                                    &halfAnchorFig, &loadedFig, &loadedAnchorFig})
    if (const std::string* e = f->Find("error")) {
      all.AddText("error", *e);
      failed = true;
    }
  all.Print();
  if (failed) return 1;
  if (opt.check && !Verdict(all)) return 1;
  return 0;
}
