// SPDX-License-Identifier: MIT
// HidP_GetCaps from real report descriptors, and descriptors that must yield no data.
#include <algorithm>
#include <cstring>

#include "hid_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct CapsCase {
  const char* name;
  Bytes descriptor;
  bool parses;
  USHORT usagePage, usage, input, output, feature;
};

void PrintTo(const CapsCase& c, std::ostream* os) { *os << c.name; }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Three numbered input reports of 2, 9 and 4 data bytes, a feature report on ID 2 only.
const Bytes kSeveralReportIds = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x01,        //   Report ID (1)
    0x95, 0x02,        //   Report Count (2)
    0x09, 0x02, 0x81, 0x02,  // Usage, Input
    0x85, 0x02,              //   Report ID (2)
    0x95, 0x09,              //   Report Count (9)
    0x09, 0x03, 0x81, 0x02,  // Usage, Input
    0x95, 0x03,              //   Report Count (3)
    0x09, 0x04, 0xB1, 0x02,  // Usage, Feature
    0x85, 0x03,              //   Report ID (3)
    0x95, 0x04,              //   Report Count (4)
    0x09, 0x05, 0x81, 0x02,  // Usage, Input
    0xC0,
};

// Long items (prefix 0xFE, data size, tag, data) between the short ones are skipped whole,
// including bytes inside them that would read as items.
const Bytes kWithLongItems = {
    0x05, 0x01, 0x09, 0x05, 0xA1, 0x01,  // Generic Desktop, Game Pad, Collection
    0xFE, 0x03, 0x10, 0xC0, 0xC0, 0xC0,  // long item whose data looks like End Collections
    0x75, 0x08, 0x95, 0x06, 0x81, 0x02,  // 6 bytes of input
    0xFE, 0x00, 0x20,                    // long item with no data
    0xC0,
};

// Push saves Report Size 8 / Count 4; the 1-bit items in between do not leak out of it.
const Bytes kPushPop = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x75, 0x08, 0x95, 0x04,  // Report Size 8, Count 4
    0xA4,                    // Push
    0x75, 0x01, 0x95, 0x08,  //   Report Size 1, Count 8
    0x91, 0x02,              //   Output: 1 byte
    0xB4,                    // Pop
    0x81, 0x02,              // Input: 4 bytes
    0xC0,
};

// The boot mouse as report 1 and the boot keyboard as report 2, in two top-level
// collections: the first names the device; the lengths are those of the longest reports.
Bytes Numbered(Bytes d, uint8_t id) {
  const uint8_t collection[] = {0xA1, 0x01};
  auto at = std::search(d.begin(), d.end(), std::begin(collection), std::end(collection));
  d.insert(at + 2, {0x85, id});
  return d;
}
const Bytes kTwoTopLevel =
    Concat({Numbered(hidsim::BootMouseDescriptor(), 1), Numbered(hidsim::BootKeyboardDescriptor(), 2)});

// A four-byte Usage carries its own usage page.
const Bytes kExtendedUsage = {
    0x0B, 0x01, 0x00, 0x0C, 0x00,  // Usage (Consumer Control, page 0x000C)
    0xA1, 0x01, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0,
};

// 13 input bits round up to 2 bytes.
const Bytes kOddBits = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x0D, 0x81, 0x02, 0xC0,
};

// Report Size 0xFFFFFFFF x Report Count 0xFFFFFFFF: far past what a report can hold.
const Bytes kHugeReport = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x77, 0xFF, 0xFF, 0xFF, 0xFF,  // Report Size (4 bytes of data)
    0x97, 0xFF, 0xFF, 0xFF, 0xFF,  // Report Count
    0x81, 0x02, 0xC0,
};

// 65535 bytes of input: its length plus the ID byte would not fit 16 bits.
const Bytes kJustTooLong = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0,
};
// 65534 bytes: the longest that fits.
const Bytes kLongest = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x96, 0xFE, 0xFF, 0x81, 0x02, 0xC0,
};

Bytes Truncated(Bytes d, size_t drop) {
  d.resize(d.size() - drop);
  return d;
}

const CapsCase kCases[] = {
    {"BootMouse", hidsim::BootMouseDescriptor(), true, 0x01, 0x02, 4, 0, 0},
    {"BootKeyboard", hidsim::BootKeyboardDescriptor(), true, 0x01, 0x06, 9, 2, 0},
    {"VendorNoReportId", hidsim::VendorDescriptor(8), true, 0xFF00, 0x01, 9, 0, 0},
    {"VendorWithReportId", hidsim::VendorDescriptor(8, 5), true, 0xFF00, 0x01, 9, 0, 0},
    {"VendorSevenBytes", hidsim::VendorDescriptor(7), true, 0xFF00, 0x01, 8, 0, 0},
    {"SeveralReportIds", kSeveralReportIds, true, 0xFF00, 0x01, 10, 0, 4},
    {"NoInputReport", hidsim::VendorDescriptor(0), true, 0xFF00, 0x01, 0, 0, 0},
    {"LongItems", kWithLongItems, true, 0x01, 0x05, 7, 0, 0},
    {"PushPop", kPushPop, true, 0xFF00, 0x01, 5, 2, 0},
    {"TwoTopLevelCollections", kTwoTopLevel, true, 0x01, 0x02, 9, 2, 0},
    {"ExtendedUsage", kExtendedUsage, true, 0x0C, 0x01, 3, 0, 0},
    {"OddBitsRoundUp", kOddBits, true, 0xFF00, 0x01, 3, 0, 0},
    {"LongestReport", kLongest, true, 0xFF00, 0x01, 65535, 0, 0},
    // Malformed: no preparsed data.
    {"Empty", {}, false, 0, 0, 0, 0, 0},
    {"NoCollection", {0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, false, 0, 0, 0, 0, 0},
    {"TruncatedShortItem", Truncated(hidsim::BootMouseDescriptor(), 1), false, 0, 0, 0, 0, 0},
    {"TruncatedItemData", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0, 0x96, 0x01}, false, 0, 0, 0, 0, 0},
    {"TruncatedLongItemHeader", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0, 0xFE, 0x04}, false, 0, 0, 0, 0, 0},
    {"TruncatedLongItemData", {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0, 0xFE, 0x04, 0x01, 0xAA}, false, 0, 0, 0, 0, 0},
    {"UnclosedCollection", Truncated(hidsim::BootKeyboardDescriptor(), 1), false, 0, 0, 0, 0, 0},
    {"ExtraEndCollection", Concat({hidsim::BootMouseDescriptor(), {0xC0}}), false, 0, 0, 0, 0, 0},
    {"PopWithoutPush", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xB4, 0xC0}, false, 0, 0, 0, 0, 0},
    {"ReportIdZero", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0xC0}, false, 0, 0, 0, 0, 0},
    {"ReportIdTooLarge", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x86, 0x00, 0x01, 0xC0}, false, 0, 0, 0, 0, 0},
    {"HugeReportSizeTimesCount", kHugeReport, false, 0, 0, 0, 0, 0},
    {"ReportJustTooLong", kJustTooLong, false, 0, 0, 0, 0, 0},
};

class CapsFromDescriptor : public HidTest, public testing::WithParamInterface<CapsCase> {};

TEST_P(CapsFromDescriptor, MatchesWhatWindowsReports) {
  const CapsCase& c = GetParam();
  hidsim::Device device = hidsim::AddDevice({.vendor = 1, .product = 2, .descriptor = c.descriptor});
  HANDLE handle = Open(device.Path());
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);

  PHIDP_PREPARSED_DATA data = nullptr;
  const BOOLEAN got = HidD_GetPreparsedData(handle, &data);
  ASSERT_EQ(got != FALSE, c.parses);
  if (c.parses) {
    HIDP_CAPS caps;
    std::memset(&caps, 0xAA, sizeof caps);
    ASSERT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.UsagePage, c.usagePage);
    EXPECT_EQ(caps.Usage, c.usage);
    EXPECT_EQ(caps.InputReportByteLength, c.input);
    EXPECT_EQ(caps.OutputReportByteLength, c.output);
    EXPECT_EQ(caps.FeatureReportByteLength, c.feature);
    EXPECT_EQ(caps.Reserved[0], 0);
    EXPECT_TRUE(HidD_FreePreparsedData(data));
  } else {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  CloseHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, CapsFromDescriptor, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidTest, PreparsedDataIsCheckedBeforeUse) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::BootMouseDescriptor()});
  HANDLE handle = Open(device.Path());
  PHIDP_PREPARSED_DATA data = nullptr;
  ASSERT_TRUE(HidD_GetPreparsedData(handle, &data));
  ASSERT_TRUE(HidD_FreePreparsedData(data));
  HIDP_CAPS caps{};
  EXPECT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
  EXPECT_FALSE(HidD_FreePreparsedData(data));
  EXPECT_EQ(HidP_GetCaps(nullptr, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
  CloseHandle(handle);
}

}  // namespace
