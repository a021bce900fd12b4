// SPDX-License-Identifier: MIT
// Report descriptors of common devices, written out item by item (HID 1.11, appendix E for
// the boot devices).
#include <hidsim/hidsim.h>

namespace hidsim {

std::vector<uint8_t> BootMouseDescriptor() {
  return {
      0x05, 0x01,  // Usage Page (Generic Desktop)
      0x09, 0x02,  // Usage (Mouse)
      0xA1, 0x01,  // Collection (Application)
      0x09, 0x01,  //   Usage (Pointer)
      0xA1, 0x00,  //   Collection (Physical)
      0x05, 0x09,  //     Usage Page (Button)
      0x19, 0x01,  //     Usage Minimum (1)
      0x29, 0x03,  //     Usage Maximum (3)
      0x15, 0x00,  //     Logical Minimum (0)
      0x25, 0x01,  //     Logical Maximum (1)
      0x95, 0x03,  //     Report Count (3)
      0x75, 0x01,  //     Report Size (1)
      0x81, 0x02,  //     Input (Data, Variable, Absolute): the buttons
      0x95, 0x01,  //     Report Count (1)
      0x75, 0x05,  //     Report Size (5)
      0x81, 0x01,  //     Input (Constant): padding to the byte
      0x05, 0x01,  //     Usage Page (Generic Desktop)
      0x09, 0x30,  //     Usage (X)
      0x09, 0x31,  //     Usage (Y)
      0x15, 0x81,  //     Logical Minimum (-127)
      0x25, 0x7F,  //     Logical Maximum (127)
      0x75, 0x08,  //     Report Size (8)
      0x95, 0x02,  //     Report Count (2)
      0x81, 0x06,  //     Input (Data, Variable, Relative)
      0xC0,        //   End Collection
      0xC0,        // End Collection
  };
}

std::vector<uint8_t> BootKeyboardDescriptor() {
  return {
      0x05, 0x01,  // Usage Page (Generic Desktop)
      0x09, 0x06,  // Usage (Keyboard)
      0xA1, 0x01,  // Collection (Application)
      0x05, 0x07,  //   Usage Page (Keyboard)
      0x19, 0xE0,  //   Usage Minimum (Left Control)
      0x29, 0xE7,  //   Usage Maximum (Right GUI)
      0x15, 0x00,  //   Logical Minimum (0)
      0x25, 0x01,  //   Logical Maximum (1)
      0x75, 0x01,  //   Report Size (1)
      0x95, 0x08,  //   Report Count (8)
      0x81, 0x02,  //   Input (Data, Variable, Absolute): modifier keys
      0x95, 0x01,  //   Report Count (1)
      0x75, 0x08,  //   Report Size (8)
      0x81, 0x01,  //   Input (Constant): reserved byte
      0x95, 0x05,  //   Report Count (5)
      0x75, 0x01,  //   Report Size (1)
      0x05, 0x08,  //   Usage Page (LEDs)
      0x19, 0x01,  //   Usage Minimum (Num Lock)
      0x29, 0x05,  //   Usage Maximum (Kana)
      0x91, 0x02,  //   Output (Data, Variable, Absolute): LEDs
      0x95, 0x01,  //   Report Count (1)
      0x75, 0x03,  //   Report Size (3)
      0x91, 0x01,  //   Output (Constant): padding
      0x95, 0x06,  //   Report Count (6)
      0x75, 0x08,  //   Report Size (8)
      0x15, 0x00,  //   Logical Minimum (0)
      0x25, 0x65,  //   Logical Maximum (101)
      0x05, 0x07,  //   Usage Page (Keyboard)
      0x19, 0x00,  //   Usage Minimum (0)
      0x29, 0x65,  //   Usage Maximum (101)
      0x81, 0x00,  //   Input (Data, Array): the keys pressed
      0xC0,        // End Collection
  };
}

std::vector<uint8_t> VendorDescriptor(uint16_t dataLength, uint8_t reportId) {
  std::vector<uint8_t> d = {
      0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
      0x09, 0x01,        // Usage (1)
      0xA1, 0x01,        // Collection (Application)
  };
  if (reportId != 0) d.insert(d.end(), {0x85, reportId});  // Report ID
  if (dataLength != 0) {
    d.insert(d.end(), {
                          0x09, 0x01,        // Usage (1)
                          0x15, 0x00,        // Logical Minimum (0)
                          0x26, 0xFF, 0x00,  // Logical Maximum (255)
                          0x75, 0x08,        // Report Size (8)
                          0x96, static_cast<uint8_t>(dataLength & 0xFF),
                          static_cast<uint8_t>(dataLength >> 8),  // Report Count (dataLength)
                          0x81, 0x02,                             // Input (Data, Variable, Absolute)
                      });
  }
  d.push_back(0xC0);  // End Collection
  return d;
}

}  // namespace hidsim
