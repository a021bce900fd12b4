// SPDX-License-Identifier: MIT
#include "built_in_descriptor.h"

#include <iterator>

std::vector<uint8_t> BuiltInDescriptor(unsigned length, unsigned reportId) {
  constexpr uint8_t kHead[] = {
      0x06, 0x00, 0xff,  // Usage Page (vendor-defined 0xFF00)
      0x09, 0x01,        // Usage (1)
      0xa1, 0x01,        // Collection (Application)
  };
  constexpr uint8_t kField[] = {
      0x15, 0x00,        //   Logical Minimum (0)
      0x26, 0xff, 0x00,  //   Logical Maximum (255)
      0x75, 0x08,        //   Report Size (8)
  };
  constexpr uint8_t kTail[] = {
      0x09, 0x01,  //   Usage (1)
      0x81, 0x02,  //   Input (Data, Variable, Absolute)
      0xc0,        // End Collection
  };
  std::vector<uint8_t> d(std::begin(kHead), std::end(kHead));
  if (reportId) d.insert(d.end(), {0x85, static_cast<uint8_t>(reportId)});  // Report ID
  d.insert(d.end(), std::begin(kField), std::end(kField));
  if (length <= 0xff)
    d.insert(d.end(), {0x95, static_cast<uint8_t>(length)});  // Report Count
  else
    d.insert(d.end(), {0x96, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
  d.insert(d.end(), std::begin(kTail), std::end(kTail));
  return d;
}
