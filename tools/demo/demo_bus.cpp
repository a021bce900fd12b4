// SPDX-License-Identifier: MIT
// The simulated bus of vantrel-demo: a few everyday HID devices and, after them, the device
// the tool looks for, sending reports whose values change visibly, at a pace a person can
// follow. The devices are plugged in while the program starts, before its first search.
#include <hidsim/hidsim.h>

#include <chrono>
#include <cstdint>

namespace {

constexpr uint16_t kInputLength = 8;   // data bytes per report (the tool lists 9: report ID 0 first)
constexpr auto kInterval = std::chrono::milliseconds(80);  // about 12 reports a second

// Byte 0 counts reports, byte 1 climbs and falls, byte 2 steps through the buttons of a
// pad, bytes 3-7 drift at different speeds.
void FillReport(uint64_t sequence, uint8_t* report, size_t length) {
  unsigned phase = static_cast<unsigned>(sequence % 64);
  for (size_t i = 0; i < length; ++i) {
    switch (i) {
      case 0: report[i] = static_cast<uint8_t>(sequence); break;
      case 1: report[i] = static_cast<uint8_t>((phase < 32 ? phase : 63 - phase) * 8); break;
      case 2: report[i] = static_cast<uint8_t>(1u << (sequence / 4 % 8)); break;
      default: report[i] = static_cast<uint8_t>(sequence * (2 * i - 5) + 37 * i); break;
    }
  }
}

struct DemoBus {
  DemoBus() {
    hidsim::AddDevice({.vendor = 0x046D, .product = 0xC31C, .descriptor = hidsim::BootKeyboardDescriptor()});
    hidsim::AddDevice({.vendor = 0x046D, .product = 0xC077, .descriptor = hidsim::BootMouseDescriptor()});
    hidsim::AddDevice({.vendor = 0x2702, .product = 0x1234, .descriptor = hidsim::VendorDescriptor(4)});
    hidsim::Device device =
        hidsim::AddDevice({.vendor = 0x2702, .product = 0x1980, .descriptor = hidsim::VendorDescriptor(kInputLength)});
    device.Generate(&FillReport, kInputLength, kInterval);
  }
};

const DemoBus demoBus;

}  // namespace
