// SPDX-License-Identifier: MIT
#include <poll.h>

#include <algorithm>

#include "pattern.h"
#include "source.h"
#include "timer.h"

namespace {

class Ticks : public Source {
 public:
  Ticks(const Options& o, Link& link) : o_(o), link_(link), pattern_(o), timer_(link) {}

  // Like a USB HID device under Linux, whose interrupt endpoint is polled only while some
  // program has it open, the timer runs only while the node is open: every report counted
  // is one a reader could get.
  void Prepare() override {
    if (link_.opened() == armed_) return;
    // 1 µs to 1000 s apart, as --rate allows.
    const int64_t micros = std::max(static_cast<int64_t>(1e6 / *o_.rate), int64_t{1});
    if (link_.opened())
      timer_.Set(micros, micros);
    else
      timer_.Set(0);
    armed_ = link_.opened();
  }

  int fd() const override { return timer_.fd(); }

  void Handle(short revents) override {
    if ((revents & POLLIN) && timer_.Take() && link_.opened()) link_.Send(pattern_.Report(link_.sent()));
  }

 private:
  const Options& o_;
  Link& link_;
  Pattern pattern_;
  Timer timer_;
  bool armed_ = false;
};

}  // namespace

std::unique_ptr<Source> TimerSource(const Options& o, Link& link) { return std::make_unique<Ticks>(o, link); }
