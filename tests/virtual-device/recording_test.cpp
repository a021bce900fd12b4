// SPDX-License-Identifier: MIT
// The reader of hid-recorder's recordings behind vantrel-virtual-device --replay, without a
// kernel: what it takes from a recording, which lines it refuses and where, which device it
// replays, and when each report goes out.
#include "recording.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using recording::Event;
using Bytes = std::vector<uint8_t>;

std::optional<recording::Recording> ParseText(const std::string& text, recording::Error& error) {
  std::istringstream in(text);
  return recording::Parse(in, error);
}

// One device, as hid-recorder writes it: the decoded descriptor and reports in comments,
// a name with spaces, and (here) Windows line ends and a blank line.
const char* const kOneDevice =
    "# Contoso Sensor\r\n"
    "# 0x06, 0x00, 0xff,              // Usage Page (Vendor Defined Page 0xFF00) 0\r\n"
    "# 0xc0,                          // End Collection                     3\r\n"
    "R: 4 06 00 ff c0\r\n"
    "N: Contoso Sensor v2\r\n"
    "P: usb-0000:00:14.0-3/input1\r\n"
    "I: 3 1234 aBcD\r\n"
    "\r\n"
    "# ReportID: 1 / 0x0a 0xff\r\n"
    "E: 000000.000000 3 01 0a ff\r\n"
    "E: 000001.5 1 02\r\n"
    "E: 000012.000250 2 03 04\r\n";

TEST(Recording, OneDeviceGivesItsDescriptionAndReports) {
  recording::Error error;
  auto r = ParseText(kOneDevice, error);
  ASSERT_TRUE(r) << error.line << ": " << error.message;
  ASSERT_EQ(r->devices.size(), 1u);
  const recording::Device& d = r->devices[0];
  EXPECT_EQ(d.index, 0);
  EXPECT_EQ(d.descriptor, (Bytes{0x06, 0x00, 0xff, 0xc0}));
  EXPECT_EQ(d.name, "Contoso Sensor v2");
  EXPECT_EQ(d.phys, "usb-0000:00:14.0-3/input1");
  EXPECT_TRUE(d.hasIdentity);
  EXPECT_EQ(d.bus, 3u);
  EXPECT_EQ(d.vendor, 0x1234u);
  EXPECT_EQ(d.product, 0xabcdu);
  ASSERT_EQ(d.events.size(), 3u);
  EXPECT_EQ(d.events[0].micros, 0);
  EXPECT_EQ(d.events[0].data, (Bytes{0x01, 0x0a, 0xff}));
  EXPECT_EQ(d.events[1].micros, 1'500'000);  // a shorter fraction is still tenths first
  EXPECT_EQ(d.events[1].data, (Bytes{0x02}));
  EXPECT_EQ(d.events[2].micros, 12'000'250);
}

// Two devices recorded at once: each D: line says whose the lines after it are, also
// between the reports.
const char* const kTwoDevices =
    "D: 0\n"
    "R: 2 a1 c0\n"
    "N: Mouse\n"
    "P: usb-1/input0\n"
    "I: 3 046d c077\n"
    "D: 1\n"
    "R: 3 05 01 c0\n"
    "N: Sensor\n"
    "P: usb-2/input0\n"
    "I: 5 2222 3333\n"
    "D: 0\n"
    "E: 000000.100000 1 10\n"
    "D: 1\n"
    "E: 000000.200000 1 20\n"
    "E: 000000.300000 1 21\n"
    "D: 0\n"
    "E: 000000.400000 1 11\n";

TEST(Recording, DLinesSayWhoseLinesFollow) {
  recording::Error error;
  auto r = ParseText(kTwoDevices, error);
  ASSERT_TRUE(r) << error.line << ": " << error.message;
  ASSERT_EQ(r->devices.size(), 2u);
  EXPECT_EQ(r->devices[0].name, "Mouse");
  EXPECT_EQ(r->devices[1].name, "Sensor");
  EXPECT_EQ(r->devices[1].descriptor, (Bytes{0x05, 0x01, 0xc0}));
  EXPECT_EQ(r->devices[1].bus, 5u);
  ASSERT_EQ(r->devices[0].events.size(), 2u);
  EXPECT_EQ(r->devices[0].events[1].data, Bytes{0x11});
  ASSERT_EQ(r->devices[1].events.size(), 2u);
  EXPECT_EQ(r->devices[1].events[0].micros, 200'000);
  EXPECT_EQ(r->devices[1].events[1].data, Bytes{0x21});
}

struct ChooseCase {
  const char* name;
  const char* text;
  std::optional<int> index;
  std::string wantName;  // empty: refused
  std::string wantError;
};

void PrintTo(const ChooseCase& c, std::ostream* os) { *os << c.name; }

class RecordingChoose : public ::testing::TestWithParam<ChooseCase> {};

TEST_P(RecordingChoose, PicksTheDeviceOrSaysWhyNot) {
  const ChooseCase& c = GetParam();
  recording::Error error;
  auto r = ParseText(c.text, error);
  ASSERT_TRUE(r) << error.line << ": " << error.message;
  const recording::Device* d = recording::Choose(*r, c.index, error);
  if (c.wantName.empty()) {
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(error.message, c.wantError);
  } else {
    ASSERT_NE(d, nullptr) << error.message;
    EXPECT_EQ(d->name, c.wantName);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingChoose,
    ::testing::Values(
        ChooseCase{"FirstByDefault", kTwoDevices, std::nullopt, "Mouse", ""},
        ChooseCase{"ByItsNumber", kTwoDevices, 1, "Sensor", ""},
        // The first the recording names, whatever its number.
        ChooseCase{"FirstNamedNotLowest", "D: 4\nR: 1 c0\nN: Four\nD: 2\nR: 1 c0\nN: Two\n", std::nullopt, "Four", ""},
        ChooseCase{"OneDeviceIsNumberZero", kOneDevice, 0, "Contoso Sensor v2", ""},
        ChooseCase{"NoSuchNumber", kTwoDevices, 7, "", "no device 7 in the recording"},
        ChooseCase{"Empty", "# nothing recorded\n", std::nullopt, "", "no device in the recording"},
        // A device whose reports were recorded but not its description.
        ChooseCase{"NoDescriptor", "D: 0\nR: 1 c0\nD: 1\nE: 000000.000000 1 01\n", 1, "", "device 1 has no R: line"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string text;
  int line;
  std::string message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RecordingRefuses : public ::testing::TestWithParam<BadCase> {};

// Line numbers count every line, comments and blank ones too.
TEST_P(RecordingRefuses, TheLineItCannotRead) {
  const BadCase& c = GetParam();
  recording::Error error;
  EXPECT_FALSE(ParseText(c.text, error));
  EXPECT_EQ(error.line, c.line);
  EXPECT_EQ(error.message, c.message);
}

const char* const kHead = "# Sensor\nR: 1 c0\nN: Sensor\n\nI: 3 2702 1980\n";  // five lines

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingRefuses,
    ::testing::Values(
        BadCase{"DescriptorShorterThanItsLength", "# x\nR: 3 05 01\n", 2, "R: needs the length 3, but 2 bytes follow"},
        BadCase{"DescriptorLongerThanItsLength", "R: 1 05 01\n", 1, "R: needs the length 1, but 2 bytes follow"},
        BadCase{"DescriptorOfNoBytes", "R: 0\n", 1, "R: needs a length of 1 to 4096 bytes"},
        BadCase{"DescriptorTooLong", "R: 4097\n", 1, "R: needs a length of 1 to 4096 bytes"},
        BadCase{"SecondDescriptor", "R: 1 c0\nR: 1 c0\n", 2, "a second R: line for device 0"},
        BadCase{"ReportLongerThanItsLength", "\n\n\nE: 000000.000000 2 01 02 03\n", 4,
                "E: needs the length 2, but 3 bytes follow"},
        BadCase{"ReportShorterThanItsLength", "E: 000000.000000 3 01 02\n", 1,
                "E: needs the length 3, but 2 bytes follow"},
        BadCase{"ReportWithoutLength", "E: 000000.000000\n", 1, "E: needs a length of 1 to 4096 bytes"},
        BadCase{"ReportLengthInHex", "E: 000000.000000 a 01\n", 1, "E: needs a length of 1 to 4096 bytes"},
        BadCase{"ReportByteOfOneDigit", "E: 000000.000000 2 01 2\n", 1,
                "E: needs bytes as two hex digits each, not \"2\""},
        BadCase{"ReportByteNotHex", "E: 000000.000000 1 zz\n", 1, "E: needs bytes as two hex digits each, not \"zz\""},
        BadCase{"TimeWithoutPoint", "E: 12 1 01\n", 1, "E: needs a time as seconds.microseconds"},
        BadCase{"TimeWithTwoPoints", "E: 0.0.0 1 01\n", 1, "E: needs a time as seconds.microseconds"},
        BadCase{"TimeOfNanoseconds", "E: 0.0000001 1 01\n", 1, "E: needs a time as seconds.microseconds"},
        BadCase{"NegativeTime", "E: -1.000000 1 01\n", 1, "E: needs a time as seconds.microseconds"},
        BadCase{"IdentityOfTwo", "I: 3 046d\n", 1, "I: needs bus, vendor and product, in hex of at most 4 digits"},
        BadCase{"IdentityTooWide", "I: 3 046d 1c077\n", 1,
                "I: needs bus, vendor and product, in hex of at most 4 digits"},
        BadCase{"SecondIdentity", "I: 3 1 2\nI: 3 1 2\n", 2, "a second I: line for device 0"},
        BadCase{"DeviceNotANumber", "D: first\n", 1, "D: needs one device number"},
        BadCase{"UnknownType", "X: 1\n", 1, "unknown line type X:"},
        BadCase{"NoSpaceAfterColon", "R:1 c0\n", 1, "not a line of a recording (a letter, a colon and a space first)"},
        BadCase{"PlainText", "hello\n", 1, "not a line of a recording (a letter, a colon and a space first)"},
        BadCase{"Indented", "  E: 000000.000000 1 01\n", 1,
                "not a line of a recording (a letter, a colon and a space first)"},
        // After a good head, the fault is still found on its own line.
        BadCase{"AfterAGoodHead", std::string(kHead) + "E: 000000.000000 1 01\nE: 000000.100000 2 01\n", 7,
                "E: needs the length 2, but 1 byte follows"}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<Event> At(std::initializer_list<int64_t> micros) {
  std::vector<Event> events;
  for (int64_t m : micros) events.push_back(Event{m, {0}});
  return events;
}

// Each report at its time from the recording's zero: a device whose first report came after
// another device's keeps that lead-in.
TEST(RecordingSchedule, KeepsTheRecordingsTimesFromItsStart) {
  EXPECT_EQ(recording::Schedule(At({5'000'000, 5'200'000, 5'200'000, 6'000'000}), std::nullopt, 5'000'000),
            (std::vector<int64_t>{0, 200'000, 200'000, 1'000'000}));
  EXPECT_EQ(recording::Schedule(At({5'000'000, 5'200'000}), std::nullopt, 4'000'000),
            (std::vector<int64_t>{1'000'000, 1'200'000}));
  // A time before the one above it (a recording put together by hand) is no gap at all.
  EXPECT_EQ(recording::Schedule(At({100, 400, 300, 500}), std::nullopt, 100), (std::vector<int64_t>{0, 300, 300, 400}));
  EXPECT_TRUE(recording::Schedule({}, std::nullopt, 0).empty());
}

TEST(RecordingSchedule, RateOverridesTheRecordingsTiming) {
  EXPECT_EQ(recording::Schedule(At({3'000'000, 9'000'000, 9'000'001}), 4.0, 0),
            (std::vector<int64_t>{0, 250'000, 500'000}));
  EXPECT_EQ(recording::Schedule(At({0, 1'000, 2'000}), 0.0, 0), (std::vector<int64_t>{0, 0, 0}));
}

TEST(Recording, StartIsTheEarliestReportOfAnyDevice) {
  recording::Error error;
  auto r = ParseText(kTwoDevices, error);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 100'000);
  r = ParseText("E: 000002.000000 1 01\nD: 1\nE: 000001.000000 1 01\n", error);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 1'000'000);
  r = ParseText("R: 1 c0\n", error);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 0);
}

// The clock runs only while the node is open: a close keeps what is left of the gap.
TEST(RecordingPlayback, RunsWhileOpenAndStandsWhileClosed) {
  recording::Playback p({0, 300, 300, 1'000});
  EXPECT_EQ(p.Wait(0), -1);
  EXPECT_FALSE(p.TakeDue(5'000));  // nobody has the node open yet
  p.SetOpen(true, 10'000);
  EXPECT_EQ(p.Wait(10'000), 0);
  EXPECT_EQ(p.TakeDue(10'000), 0u);
  EXPECT_EQ(p.Wait(10'100), 200);
  EXPECT_FALSE(p.TakeDue(10'100));
  p.SetOpen(false, 10'200);  // closed with 100 left
  EXPECT_EQ(p.Wait(50'000), -1);
  p.SetOpen(true, 60'000);
  EXPECT_EQ(p.Wait(60'000), 100);
  EXPECT_EQ(p.TakeDue(60'100), 1u);
  EXPECT_EQ(p.TakeDue(60'100), 2u);  // the same time: at once
  EXPECT_FALSE(p.Finished());
  EXPECT_EQ(p.Wait(60'100), 700);
  EXPECT_EQ(p.TakeDue(70'000), 3u);  // late is still one report, not a burst
  EXPECT_TRUE(p.Finished());
  EXPECT_EQ(p.Wait(70'000), -1);
  EXPECT_FALSE(p.TakeDue(80'000));
}

TEST(RecordingIdentity, CommandLineTakesThePlaceOfI) {
  recording::Device d;
  d.hasIdentity = true;
  d.bus = 5;
  d.vendor = 0x046d;
  d.product = 0xc077;
  auto same = [](recording::Identity a, recording::Identity b) {
    return a.bus == b.bus && a.vendor == b.vendor && a.product == b.product;
  };
  EXPECT_TRUE(same(recording::IdentityOf(d, std::nullopt, std::nullopt), {5, 0x046d, 0xc077}));
  EXPECT_TRUE(same(recording::IdentityOf(d, 0x2702, 0x1980), {5, 0x2702, 0x1980}));
  EXPECT_TRUE(same(recording::IdentityOf(d, std::nullopt, 0x1980), {5, 0x046d, 0x1980}));
  // Without an I: line, a USB device of the given identifiers or Vantrel's.
  recording::Device bare;
  EXPECT_TRUE(same(recording::IdentityOf(bare, std::nullopt, std::nullopt), {3, 0x2702, 0x1980}));
  EXPECT_TRUE(same(recording::IdentityOf(bare, 0x1111, std::nullopt), {3, 0x1111, 0x1980}));
}

}  // namespace
