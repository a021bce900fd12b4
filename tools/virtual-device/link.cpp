// SPDX-License-Identifier: MIT
#include "link.h"

#include <cstdio>

void Link::Send(std::span<const uint8_t> report) {
  if (!device_.SendInput(report)) {
    End(1);
    return;
  }
  lastInput_.assign(report.begin(), report.end());
  ++sent_;
  if (o_.waitStdin) {
    std::printf("sent %llu\n", sent_);
    std::fflush(stdout);
  }
  // A count of 0 sets no limit; otherwise the report that reaches it is still sent and confirmed.
  if (o_.count && sent_ >= o_.count) End(0);
}
