// SPDX-License-Identifier: MIT
// What the hidraw bus tells the user when a node of the program's own device is there but
// may not be opened. The kernel makes hidraw nodes root's alone until a udev rule gives one
// to the user, and a program finds no words for that in a failed CreateFileA: it only sees
// no device. A program states its device and its words at link time (kDeviceAccessHint); one
// that states nothing (a test of the layer, the benchmark) is told nothing.
#pragma once

#include <cstdint>

namespace hidraw {

struct DeviceAccessHint {
  uint16_t vendor;
  uint16_t product;
  // Called once per run, with the node's path, on the thread whose open was refused; null
  // for no hint.
  void (*tell)(const char* path);
};

extern const DeviceAccessHint kDeviceAccessHint;

}  // namespace hidraw
