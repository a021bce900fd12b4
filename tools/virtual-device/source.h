// SPDX-License-Identifier: MIT
// A mode of the tool (timer, flood, standard input, replay): what decides when a report goes
// out. The loop (device_loop.h) waits on the source's descriptor beside its own and hands
// each round to it.
#pragma once

#include <memory>

#include "link.h"
#include "options.h"
#include "recording.h"

class Source {
 public:
  virtual ~Source() = default;
  // Before each wait, after the device's news: arm timers, say what is done.
  virtual void Prepare() {}
  // The descriptor to wait on, -1 for none.
  virtual int fd() const { return -1; }
  // How long the wait may last at most, in milliseconds: 0 when there is work now, -1 for
  // as long as it takes.
  virtual int TimeoutMs() const { return -1; }
  // After each wait; `revents` are those of fd(), 0 when it was not ready.
  virtual void Handle(short revents) = 0;
};

// Reports of the pattern, --rate a second while the node is open.
std::unique_ptr<Source> TimerSource(const Options& o, Link& link);
// Reports of the pattern as fast as the kernel takes them while the node is open (--rate 0).
std::unique_ptr<Source> FloodSource(const Options& o, Link& link);
// One report for each line of standard input (--wait-stdin): the pattern's, or the
// recording's when `recording` is given.
std::unique_ptr<Source> StdinSource(const Options& o, Link& link, const recording::Recording* recording);
// The recording's reports at their times, or at --rate.
std::unique_ptr<Source> ReplaySource(const Options& o, Link& link, const recording::Recording& recording);

// Says that the recording's last report is sent: "replayed N" on standard output, and on
// standard error unless --quiet.
void SayReplayed(const Options& o, unsigned long long sent);
