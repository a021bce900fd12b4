// SPDX-License-Identifier: MIT
// What the HID tests share: a clean simulated bus per test, and the opens the program makes.
#pragma once

#include <windows.h>  // first: the HID headers build on its types

#include <gtest/gtest.h>
#include <hidsdi.h>
#include <hidsim/hidsim.h>
#include <setupapi.h>

#include <string>
#include <vector>

class HidTest : public testing::Test {
 protected:
  void SetUp() override { hidsim::Reset(); }
  void TearDown() override { hidsim::Reset(); }

  // Opened as the program opens its device: read and write, shared, synchronous.
  static HANDLE Open(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }

  static bool Caps(HANDLE device, HIDP_CAPS& caps) {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!HidD_GetPreparsedData(device, &data)) return false;
    const NTSTATUS status = HidP_GetCaps(data, &caps);
    HidD_FreePreparsedData(data);
    return status == HIDP_STATUS_SUCCESS;
  }
};
