// SPDX-License-Identifier: MIT
#include <poll.h>

#include <chrono>
#include <cstdio>

#include "playback.h"
#include "source.h"
#include "timer.h"

namespace {

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A one-shot timer for the next report; the clock stands while the node is closed.
class Replay : public Source {
 public:
  Replay(const Options& o, Link& link, const recording::Recording& r)
      : o_(o), link_(link), playback_(recording::Schedule(r.reports, o.rate, r.start)), timer_(link) {}

  void Prepare() override {
    const int64_t now = NowMicros();
    playback_.SetOpen(link_.opened(), now);
    const int64_t wait = playback_.Wait(now);
    // A report that is due goes out after this round's wait, which then does not wait.
    due_ = wait == 0;
    timer_.Set(wait > 0 ? wait : 0);
    if (!announced_ && playback_.Finished()) {
      announced_ = true;
      SayReplayed(o_, link_.sent());
    }
  }

  int fd() const override { return timer_.fd(); }
  int TimeoutMs() const override { return due_ ? 0 : -1; }

  void Handle(short revents) override {
    if (revents & POLLIN) timer_.Take();
    if (!link_.opened()) return;
    const int64_t now = NowMicros();
    playback_.SetOpen(true, now);
    if (std::optional<recording::Report> due = playback_.TakeDue(now)) link_.Send(due->data);
  }

 private:
  const Options& o_;
  Link& link_;
  recording::Playback playback_;
  Timer timer_;
  bool due_ = false;
  bool announced_ = false;
};

}  // namespace

void SayReplayed(const Options& o, unsigned long long sent) {
  std::printf("replayed %llu\n", sent);
  std::fflush(stdout);
  if (o.quiet) return;
  if (sent == 1)
    std::fprintf(stderr, "vantrel-virtual-device: the recording's 1 report is sent\n");
  else
    std::fprintf(stderr, "vantrel-virtual-device: the recording's %llu reports are sent\n", sent);
}

std::unique_ptr<Source> ReplaySource(const Options& o, Link& link, const recording::Recording& r) {
  return std::make_unique<Replay>(o, link, r);
}
