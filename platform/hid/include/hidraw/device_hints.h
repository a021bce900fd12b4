// SPDX-License-Identifier: MIT
// What the hidraw bus tells the user when the program's own device is missing. A failed
// search only says "Device not detected", and two causes a user can mend look the same to
// the program: no HID device with its identity is there at all, or its node is there but the
// kernel makes hidraw nodes root's alone until a udev rule gives one to the user.
//
// Every program that links the hidraw bus defines kDeviceHints (the program in its Linux
// glue, VantrelLinux.cpp): the layer has no default, so a program that forgets it does not
// link. One with nothing to tell (a test of the layer) links vantrel_hid_hidraw_no_hints.
#pragma once

#include <cstdint>

namespace hidraw {

struct DeviceHints {
  uint16_t vendor;
  uint16_t product;
  // Each is called at most once per run, on the thread of the search that found it out; null
  // for no hint.
  // The node at `path` has the program's identity but may not be opened.
  void (*noAccess)(const char* path);
  // A search found no HID device with the program's identity.
  void (*absent)();
};

extern const DeviceHints kDeviceHints;

}  // namespace hidraw
