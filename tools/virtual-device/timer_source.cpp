// SPDX-License-Identifier: MIT
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdio>

#include "pattern.h"
#include "source.h"

namespace {

class Timer : public Source {
 public:
  Timer(const Options& o, Link& link) : o_(o), link_(link), pattern_(o) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("vantrel-virtual-device: timerfd");
      link_.End(1);
    }
  }
  ~Timer() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // Like a USB HID device under Linux, whose interrupt endpoint is polled only while some
  // program has it open, the timer runs only while the node is open: every report counted
  // is one a reader could get.
  void Prepare() override {
    if (link_.opened() == armed_) return;
    itimerspec its{};
    if (link_.opened()) {
      long long ns = static_cast<long long>(1e9 / *o_.rate);
      if (ns < 1000) ns = 1000;
      its.it_interval.tv_sec = ns / 1'000'000'000;
      its.it_interval.tv_nsec = ns % 1'000'000'000;
      its.it_value = its.it_interval;
    }
    timerfd_settime(fd_, 0, &its, nullptr);
    armed_ = link_.opened();
  }

  int fd() const override { return fd_; }

  void Handle(short revents) override {
    if (!(revents & POLLIN)) return;
    uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) > 0 && link_.opened()) link_.Send(pattern_.Report(link_.sent()));
  }

 private:
  const Options& o_;
  Link& link_;
  Pattern pattern_;
  int fd_ = -1;
  bool armed_ = false;
};

}  // namespace

std::unique_ptr<Source> TimerSource(const Options& o, Link& link) { return std::make_unique<Timer>(o, link); }
