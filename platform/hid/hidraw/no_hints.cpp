// SPDX-License-Identifier: MIT
// For a program on the hidraw bus that has no device of its own to tell the user about.
#include <hidraw/device_hints.h>

extern const hidraw::DeviceHints hidraw::kDeviceHints{0, 0, nullptr, nullptr};
