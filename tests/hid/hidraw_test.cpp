// SPDX-License-Identifier: MIT
// The hidraw backend on a machine that may have no HID devices at all: it links, enumerates
// what udev lists, maps a missing node to the Windows error, and says once that the device
// it is told of is absent. Real nodes are exercised in the VM tests.
#include <gtest/gtest.h>
#include <hidraw/device_hints.h>
#include <hidsdi.h>
#include <setupapi.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A device no machine has: 0xffff is no vendor's identifier.
constexpr uint16_t kVendor = 0xffff, kProduct = 0xffff;
int g_absentHints = 0;
int g_accessHints = 0;

TEST(Hidraw, ListsNodesInNodeNumberOrder) {
  GUID guid;
  HidD_GetHidGuid(&guid);
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  std::vector<int> numbers;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data); ++i) {
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    std::vector<char> storage(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    detail->cbSize = sizeof *detail;
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
    const std::string path = detail->DevicePath;
    ASSERT_EQ(path.rfind("/dev/hidraw", 0), 0u) << path;
    numbers.push_back(std::stoi(path.substr(11)));
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
  SetupDiDestroyDeviceInfoList(set);
}

TEST(Hidraw, AMissingNodeIsNotFound) {
  const char* path = "/dev/hidraw4093";
  ASSERT_FALSE(std::filesystem::exists(path));
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Every search lists the nodes anew; only the first that finds none of the device says so.
TEST(Hidraw, SearchesWithoutTheDeviceHintAtItsAbsenceOnce) {
  GUID guid;
  HidD_GetHidGuid(&guid);
  for (int search = 0; search < 3; ++search) {
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_EQ(g_absentHints, 1) << "after search " << search + 1;
  }
  EXPECT_EQ(g_accessHints, 0);
}

}  // namespace

extern const hidraw::DeviceHints hidraw::kDeviceHints{kVendor, kProduct, [](const char*) { ++g_accessHints; },
                                                      [] { ++g_absentHints; }};
