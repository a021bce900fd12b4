// SPDX-License-Identifier: MIT
// SetupDi* and HidD_* on the simulated bus, with the Windows results the program relies on.
#include <k32/layer.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "hid_fixture.h"

namespace {

// Checks the simulated SetupAPI and HID calls against fixed results and error codes, on a bus the
// HidTest fixture empties before and after each test. Tests plug in devices first, then take an
// interface set, walk it by index, turn entries into node paths and open those paths. That order
// matters because a set is frozen when it is taken, while an open sees the bus as it is now. The
// small helpers wrap the ordinary enumeration calls; tests about record sizes call the API
// directly, since the helpers fill in the sizes themselves. The last tests look at the side
// records: the journal of calls and the list of open handles.
GUID HidGuid() {
  GUID guid{};
  HidD_GetHidGuid(&guid);
  return guid;
}

HDEVINFO HidInterfaces() {
  const GUID guid = HidGuid();
  return SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
}

// Sets cbSize on each call, so callers may pass a zeroed or reused record. False means the index
// is past the end or the set is invalid; the last error tells which.
bool Enumerate(HDEVINFO set, DWORD index, SP_DEVICE_INTERFACE_DATA& data) {
  const GUID guid = HidGuid();
  data.cbSize = sizeof data;
  return SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data);
}

// Walks indexes from 0 until Enumerate fails, so an invalid set gives an empty list just as an
// empty one does. An entry whose detail call fails is left out.
std::vector<std::string> PathsOf(HDEVINFO set) {
  std::vector<std::string> paths;
  SP_DEVICE_INTERFACE_DATA data{};
  for (DWORD i = 0; Enumerate(set, i, data); ++i) {
    DWORD required = 0;
    // The first call has no buffer and is expected to fail; it is made only for the byte count it
    // leaves in required.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr);
    // The record ends in a path of varying length, so it needs a raw block of the reported size
    // rather than a plain struct variable.
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(required));
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr))
      paths.emplace_back(detail->DevicePath);
    std::free(detail);
  }
  return paths;
}

TEST_F(HidTest, HidGuidIsTheStandardClass) {
  const GUID expected{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
  EXPECT_TRUE(HidGuid() == expected);
}

// Devices are added as 7, 2, 4 but must be listed as 2, 4, 7, so the order comes from the node
// number and not from plugging in.
TEST_F(HidTest, InterfacesAreListedByNodeNumberAsASnapshot) {
  hidsim::AddDevice({.minor = 7});
  hidsim::AddDevice({.minor = 2});
  hidsim::Device gone = hidsim::AddDevice({.minor = 4});
  HDEVINFO set = HidInterfaces();
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  hidsim::AddDevice({.minor = 0});  // after the snapshot: not in it
  gone.Remove();                    // after the snapshot: still in it, but cannot be opened
  EXPECT_EQ(PathsOf(set), (std::vector<std::string>{"/dev/hidraw2", "/dev/hidraw4", "/dev/hidraw7"}));

  SP_DEVICE_INTERFACE_DATA data{};
  // PathsOf has just run off the end of the same set and left ERROR_NO_MORE_ITEMS behind. Clearing
  // it proves that the next call sets the error itself.
  SetLastError(0);
  EXPECT_FALSE(Enumerate(set, 3, data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(Open("/dev/hidraw4"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
}

TEST_F(HidTest, AnUnpluggedDeviceComesBackUnderANewNode) {
  hidsim::Device first = hidsim::AddDevice({.descriptor = hidsim::BootMouseDescriptor()});
  // This handle stays open until the end of the test, so the device is unplugged and replugged
  // while its old node is still in use.
  HANDLE held = Open(first.Path());
  first.Remove();
  HDEVINFO set = HidInterfaces();
  EXPECT_TRUE(PathsOf(set).empty());
  SetupDiDestroyDeviceInfoList(set);

  hidsim::Device again = hidsim::AddDevice({.descriptor = hidsim::BootMouseDescriptor()});
  EXPECT_NE(again.Path(), first.Path());
  set = HidInterfaces();
  EXPECT_EQ(PathsOf(set), std::vector<std::string>{again.Path()});
  SetupDiDestroyDeviceInfoList(set);
  HANDLE fresh = Open(again.Path());
  EXPECT_NE(fresh, INVALID_HANDLE_VALUE);
  // The count belongs to one device: the handle still held on the first one does not add to it.
  EXPECT_EQ(again.OpenCount(), 1);
  CloseHandle(fresh);
  CloseHandle(held);
}

// One class query against a bus of two devices: hidGuid picks the HID class or an unrelated one,
// and members is the number of paths expected.
struct ClassCase {
  const char* name;
  bool hidGuid;
  DWORD flags;
  size_t members;
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class ClassDevs : public HidTest, public testing::WithParamInterface<ClassCase> {};

TEST_P(ClassDevs, OnlyHidInterfacesAreMembers) {
  hidsim::AddDevice({});
  hidsim::AddDevice({});
  const GUID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  const GUID cls = GetParam().hidGuid ? HidGuid() : other;
  HDEVINFO set = SetupDiGetClassDevsA(&cls, nullptr, nullptr, GetParam().flags);
  // A query that matches nothing still yields a valid, empty set, so this must hold for the cases
  // that expect 0 members too.
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  EXPECT_EQ(PathsOf(set).size(), GetParam().members);
  SetupDiDestroyDeviceInfoList(set);
}

// Without DIGCF_DEVICEINTERFACE the GUID is taken as a setup class, which the HID interface GUID
// is not, hence 0. With DIGCF_ALLCLASSES the GUID does not filter, so even the unrelated one gives
// both devices.
INSTANTIATE_TEST_SUITE_P(
    Flags, ClassDevs,
    testing::Values(ClassCase{"HidInterfacesPresent", true, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, 2},
                    ClassCase{"HidGuidAsSetupClass", true, DIGCF_PRESENT, 0},
                    ClassCase{"OtherInterfaceClass", false, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, 0},
                    ClassCase{"AllInterfaceClasses", false, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE | DIGCF_ALLCLASSES, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidTest, EnumerationChecksTheRecordSizeAndTheClass) {
  hidsim::AddDevice({});
  HDEVINFO set = HidInterfaces();
  const GUID guid = HidGuid();
  SP_DEVICE_INTERFACE_DATA data{};
  // Calls the API directly from here on, because Enumerate would overwrite the wrong size.
  data.cbSize = sizeof data - 1;
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  data.cbSize = sizeof data;
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &guid, 0, &data));
  EXPECT_TRUE(data.InterfaceClassGuid == guid);
  EXPECT_EQ(data.Flags, static_cast<DWORD>(SPINT_ACTIVE));
  // The set does hold an entry at index 0, but asking for another class must skip it and report
  // the end.
  const GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &other, 0, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(HidTest, DetailSizingFillingAndTheRecordSize) {
  hidsim::Device device = hidsim::AddDevice({.minor = 12});
  HDEVINFO set = HidInterfaces();
  SP_DEVICE_INTERFACE_DATA data{};
  ASSERT_TRUE(Enumerate(set, 0, data));

  DWORD required = 0;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The size counts from where the path starts, not from sizeof, which also includes the
  // placeholder character and padding. With a 4-byte cbSize in front, the 13 characters and the
  // terminator make 4 + 13 + 1 = 18.
  const size_t fixed = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  EXPECT_EQ(required, fixed + std::strlen("/dev/hidraw12") + 1);

  // Eight spare bytes follow the record, and all are filled with 0xEE so that a stray write shows.
  std::vector<unsigned char> storage(required + 8, 0xEE);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());

  // cbSize is the fixed part's size, not the allocation's.
  detail->cbSize = required;
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  DWORD again = 0;
  // One byte short: the call must fail, yet still report the full size through the separate
  // variable again.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required - 1, &again, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(again, required);
  EXPECT_EQ(storage[required - 1], 0xEE) << "a failed call wrote into the record";

  // A buffer too small even for the fixed part is a different error from one that merely cannot
  // hold the path.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, sizeof(DWORD), nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));

  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, required, &again, nullptr));
  EXPECT_STREQ(detail->DevicePath, device.Path().c_str());
  EXPECT_EQ(storage[required], 0xEE) << "wrote past the required size";
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(HidTest, DestroyingASetTwiceOrAnInvalidOneFailsHarmlessly) {
  HDEVINFO set = HidInterfaces();
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The variable set still holds the destroyed handle's value, so this checks that a stale handle
  // is refused.
  SP_DEVICE_INTERFACE_DATA data{};
  EXPECT_FALSE(Enumerate(set, 0, data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(Enumerate(INVALID_HANDLE_VALUE, 0, data));
}

struct OpenCase {
  const char* name;
  // Results for the first opens, in order; once they are used up, laterOpens decides every further
  // one.
  std::vector<DWORD> opens;
  DWORD laterOpens;
  std::vector<DWORD> expected;  // result of the first, second, third open
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenResults : public HidTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenResults, FollowTheDevice) {
  hidsim::Device device =
      hidsim::AddDevice({.descriptor = hidsim::BootMouseDescriptor(), .opens = GetParam().opens,
                         .laterOpens = GetParam().laterOpens});
  std::vector<HANDLE> handles;
  for (DWORD expected : GetParam().expected) {
    // An arbitrary marker, so a failing open passes only if it sets the expected error itself.
    SetLastError(12345);
    HANDLE h = Open(device.Path());
    if (expected == ERROR_SUCCESS) {
      EXPECT_NE(h, INVALID_HANDLE_VALUE);
      handles.push_back(h);
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), expected);
    }
  }
  // Refused opens must not count: SecondOpenFails makes three attempts and ends with two open
  // handles.
  EXPECT_EQ(device.OpenCount(), static_cast<int>(handles.size()));
  for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(device.OpenCount(), 0);
}

// The 0 entries are ERROR_SUCCESS. In SecondOpenFails the two listed results cover opens one and
// two, and the third falls to laterOpens. NoPermission lists none, so laterOpens refuses all
// three.
INSTANTIATE_TEST_SUITE_P(
    Devices, OpenResults,
    testing::Values(OpenCase{"SharedOpensAllSucceed", {}, ERROR_SUCCESS, {0, 0, 0}},
                    OpenCase{"SecondOpenFails", {ERROR_SUCCESS, ERROR_ACCESS_DENIED}, ERROR_SUCCESS,
                             {0, ERROR_ACCESS_DENIED, 0}},
                    OpenCase{"NoPermission", {}, ERROR_ACCESS_DENIED,
                             {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidTest, AnAbsentPathIsNotFound) {
  EXPECT_EQ(Open("/dev/hidraw0"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(HidTest, AttributesAreUnsignedAndCheckTheRecordSize) {
  // Both IDs have the top bit set. Read as signed 16-bit, 0x9A02 would be -26110 instead of 39426
  // and the comparison below would fail.
  hidsim::Device device = hidsim::AddDevice({.vendor = 0x9A02, .product = 0xF980, .version = 0x0110});
  HANDLE handle = Open(device.Path());
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes + 4;
  EXPECT_FALSE(HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  attributes.Size = sizeof attributes;
  ASSERT_TRUE(HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(attributes.VendorID, 0x9A02);
  EXPECT_EQ(attributes.ProductID, 0xF980);
  EXPECT_EQ(attributes.VersionNumber, 0x0110);

  // The handle outlives the device, so the error must say that the device is gone, not that the
  // handle is bad.
  device.Remove();
  EXPECT_FALSE(HidD_GetAttributes(handle, &attributes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  CloseHandle(handle);

  // An event is a valid handle of the wrong kind, which the HID calls must turn down.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(HidD_GetAttributes(event, &attributes));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  PHIDP_PREPARSED_DATA data = nullptr;
  EXPECT_FALSE(HidD_GetPreparsedData(event, &data));
  CloseHandle(event);
}

// What a search does, step by step, as the journal records it.
TEST_F(HidTest, TheJournalRecordsWhatTheProgramDid) {
  hidsim::AddDevice({.vendor = 1, .product = 1, .descriptor = hidsim::BootMouseDescriptor()});
  hidsim::AddDevice({.vendor = 2, .product = 2, .opens = {ERROR_ACCESS_DENIED}});
  HDEVINFO set = HidInterfaces();
  SP_DEVICE_INTERFACE_DATA data{};
  ASSERT_TRUE(Enumerate(set, 0, data));
  // Neither device was given a minor, so on the emptied bus they take nodes 0 and 1 in the order
  // added.
  HANDLE first = Open("/dev/hidraw0");
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  HidD_GetAttributes(first, &attributes);
  HIDP_CAPS caps{};
  Caps(first, caps);
  Caps(first, caps);  // the descriptor is read once per open
  CloseHandle(first);
  ASSERT_TRUE(Enumerate(set, 1, data));
  EXPECT_EQ(Open("/dev/hidraw1"), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(Enumerate(set, 2, data));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));  // already gone: nothing is given back twice

  // The whole journal is compared, so an extra, missing or reordered step fails. Two Caps calls
  // leave one descriptor line but two frees, the refused open shows as error 5
  // (ERROR_ACCESS_DENIED), and the second destroy leaves no line.
  EXPECT_EQ(hidsim::JournalLines(), (std::vector<std::string>{
                                        "snapshot 2",
                                        "enumerate 0 /dev/hidraw0",
                                        "open /dev/hidraw0 ok",
                                        "attributes /dev/hidraw0",
                                        "descriptor /dev/hidraw0",
                                        "free preparsed /dev/hidraw0",
                                        "free preparsed /dev/hidraw0",
                                        "close /dev/hidraw0",
                                        "enumerate 1 /dev/hidraw1",
                                        "open /dev/hidraw1 error 5",
                                        "enumerate 2 end",
                                        "destroy snapshot 2",
                                    }));
}

TEST_F(HidTest, OpenFileHandlesShowWhatIsLeftOpen) {
  hidsim::Device device = hidsim::AddDevice({});
  // Keeps file handles only, so events and other kinds of object do not disturb the counts.
  auto openPaths = [] {
    std::vector<std::string> paths;
    for (const k32::OpenHandle& h : k32::OpenHandles())
      if (h.kind == k32::ObjectKind::File) paths.push_back(h.path);
    return paths;
  };
  // Counts are compared with this starting value, so file handles already open elsewhere in the
  // process do not matter.
  const size_t before = openPaths().size();
  HANDLE a = Open(device.Path());
  HANDLE b = Open(device.Path());
  CloseHandle(a);
  std::vector<std::string> now = openPaths();
  ASSERT_EQ(now.size(), before + 1);
  // Both handles have the same path, so closing one must drop just one entry; the one left is
  // expected at the end of the list.
  EXPECT_EQ(now.back(), device.Path());
  CloseHandle(b);
  EXPECT_EQ(openPaths().size(), before);
}

}  // namespace
