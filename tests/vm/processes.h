// SPDX-License-Identifier: MIT
// What VM tests need of processes and threads beyond the virtual device: where a thread of
// this process sleeps, and this test program run again as an unprivileged user.
#pragma once

#include "virtual_device.h"

#include <grp.h>
#include <pwd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vm {

// True when thread `tid` of this process sleeps in poll(), where hidraw reads wait for a
// report: what a test does next then happens to a read that really waits.
inline bool SleepsInPoll(const std::string& tid) {
  std::string path = "/proc/self/task/" + tid + "/wchan";
  char wchan[128] = {0};
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  size_t n = std::fread(wchan, 1, sizeof wchan - 1, f);
  std::fclose(f);
  return n > 0 && std::strstr(wchan, "poll");
}

struct ChildRun {
  int status = 0;  // as waitpid gives it
  std::string standardError;
};

// Runs this test program again as user `pw` (without root's groups), with `args` after its
// name and `env` added to its environment, and collects what it writes on standard error.
// The child exits with 3 when it cannot become the user, with 4 when the exec fails.
inline ChildRun RunSelfAs(const passwd& pw, std::vector<std::string> args,
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
  ChildRun run;
  args.insert(args.begin(), "/proc/self/exe");
  std::vector<char*> argv = ArgvOf(args);
  int err[2];
  if (pipe(err) != 0) {
    run.status = -1;
    return run;
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(err[0]);
    close(err[1]);
    run.status = -1;
    return run;
  }
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    if (setgroups(0, nullptr) || setgid(pw.pw_gid) || setuid(pw.pw_uid)) _exit(3);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(4);
  }
  close(err[1]);
  char buf[512];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) run.standardError.append(buf, static_cast<size_t>(n));
  close(err[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

}  // namespace vm
