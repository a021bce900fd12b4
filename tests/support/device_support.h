// SPDX-License-Identifier: MIT
// The device the program serves, as the simulated bus offers it to the tests that run the
// program (tests/app on our layer, tests/win32/app on both targets). Its identity is the one
// the program's own header states, so the tests follow the program should it change.
#pragma once

#include "StdAfx.h"
#include "VantrelDlg.h"

#include <hidsim/hidsim.h>

#include <cstdint>
#include <utility>
#include <vector>

// The device with a vendor-defined collection whose input reports carry `length` bytes after
// the report ID; `opens` are the errors its opens meet in turn (then every open succeeds).
inline hidsim::DeviceSpec Ours(uint16_t length = 8, std::vector<DWORD> opens = {}) {
  return {.vendor = DEVICE_VENDOR_ID,
          .product = DEVICE_PRODUCT_ID,
          .descriptor = hidsim::VendorDescriptor(length),
          .opens = std::move(opens)};
}
