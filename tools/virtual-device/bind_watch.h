// SPDX-License-Identifier: MIT
// When the kernel takes input from the device. UHID_START comes while the HID driver's probe
// is still running, and the hidraw node exists from the middle of that probe; until the probe
// has returned, the HID core drops every input report (it holds the device's input lock, and
// uhid tells nobody). The kernel's "bind" uevent for the device follows the probe's end, so
// a report sent after it is never lost.
#pragma once

#include <string>

class BindWatch {
 public:
  // Listens to the kernel's uevents from now on, before the device is made, so its bind
  // cannot be missed. Where the socket cannot be had, available() is false.
  BindWatch();
  ~BindWatch();
  BindWatch(const BindWatch&) = delete;
  BindWatch& operator=(const BindWatch&) = delete;

  bool available() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Reads the uevents that have come. True once the bind of the HID device made with
  // `phys` has been seen, or once the kernel says events were lost (then nobody can tell).
  bool Take(const std::string& phys);

 private:
  int fd_ = -1;
  bool bound_ = false;
};
