// SPDX-License-Identifier: MIT
// The device as a mode of the tool sees it: whether the kernel has started it and some
// program has its node open, the reports sent so far, and the end of the tool.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "options.h"
#include "uhid_device.h"

class Link {
 public:
  Link(UhidDevice& device, const Options& o) : device_(device), o_(o) {}

  bool started() const { return started_; }
  // The report ID of the reports the tool makes up, 0 for none.
  unsigned reportId() const { return o_.reportId; }
  bool opened() const { return opened_; }
  void SetStarted() { started_ = true; }
  void SetOpened(bool opened) { opened_ = opened; }

  // Sends one report. --count ends the tool once reached; an error of /dev/uhid ends it
  // with status 1. With --wait-stdin each report is confirmed with "sent N".
  void Send(std::span<const uint8_t> report);
  unsigned long long sent() const { return sent_; }
  const std::vector<uint8_t>& lastInput() const { return lastInput_; }

  void End(int status) {
    ended_ = true;
    if (status_ == 0) status_ = status;
  }
  bool ended() const { return ended_; }
  int status() const { return status_; }

 private:
  UhidDevice& device_;
  const Options& o_;
  bool started_ = false;
  bool opened_ = false;
  unsigned long long sent_ = 0;
  std::vector<uint8_t> lastInput_;
  bool ended_ = false;
  int status_ = 0;
};
