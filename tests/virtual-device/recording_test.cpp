// SPDX-License-Identifier: MIT
// The reader of hid-recorder's recordings behind vantrel-virtual-device --replay, without a
// kernel: what it takes from a recording, which lines it refuses and where, which device it
// replays, when each report goes out, and the bounds that keep a hostile file harmless.
#include "excerpt.h"
#include "line_reader.h"
#include "playback.h"
#include "recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

using Bytes = std::vector<uint8_t>;

std::string Repeat(const std::string& part, size_t times);

// Text handed over `piece` bytes a read at most, so that lines fall across reads.
class TextSource : public recording::ByteSource {
 public:
  explicit TextSource(std::string text, size_t piece = 4096) : text_(std::move(text)), piece_(piece) {}
  long Read(char* buffer, size_t size) override {
    const size_t n = std::min({size, piece_, text_.size() - at_});
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string text_;
  size_t piece_;
  size_t at_ = 0;
};

std::optional<recording::Recording> ParseText(const std::string& text, recording::Error& error,
                                              std::optional<int> device = std::nullopt, size_t piece = 4096) {
  TextSource in(text, piece);
  return recording::Read(in, device, error);
}

struct Taken {
  int64_t micros;
  Bytes data;
  bool operator==(const Taken&) const = default;
};

std::vector<Taken> All(const recording::Reports& reports) {
  std::vector<Taken> all;
  for (recording::Reports::Cursor c = reports.begin(); !c.AtEnd();) {
    const recording::Report r = c.Next();
    all.push_back({r.micros, Bytes(r.data.begin(), r.data.end())});
  }
  return all;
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
  // Read whole, and a byte or seven at a time: lines that fall across reads read the same.
  for (size_t piece : {size_t{4096}, size_t{1}, size_t{7}}) {
    recording::Error error;
    auto r = ParseText(kOneDevice, error, std::nullopt, piece);
    ASSERT_TRUE(r) << error.line << ": " << error.message;
    const recording::Device& d = r->device;
    EXPECT_EQ(d.index, 0);
    EXPECT_EQ(d.descriptor, (Bytes{0x06, 0x00, 0xff, 0xc0}));
    EXPECT_EQ(d.name, "Contoso Sensor v2");
    EXPECT_EQ(d.phys, "usb-0000:00:14.0-3/input1");
    EXPECT_TRUE(d.hasIdentity);
    EXPECT_EQ(d.bus, 3u);
    EXPECT_EQ(d.vendor, 0x1234u);
    EXPECT_EQ(d.product, 0xabcdu);
    // A shorter fraction is still tenths first.
    EXPECT_EQ(All(r->reports),
              (std::vector<Taken>{{0, {0x01, 0x0a, 0xff}}, {1'500'000, {0x02}}, {12'000'250, {0x03, 0x04}}}));
  }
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
  auto mouse = ParseText(kTwoDevices, error, 0);
  ASSERT_TRUE(mouse) << error.line << ": " << error.message;
  EXPECT_EQ(mouse->device.name, "Mouse");
  EXPECT_EQ(All(mouse->reports), (std::vector<Taken>{{100'000, {0x10}}, {400'000, {0x11}}}));
  auto sensor = ParseText(kTwoDevices, error, 1);
  ASSERT_TRUE(sensor) << error.line << ": " << error.message;
  EXPECT_EQ(sensor->device.name, "Sensor");
  EXPECT_EQ(sensor->device.descriptor, (Bytes{0x05, 0x01, 0xc0}));
  EXPECT_EQ(sensor->device.bus, 5u);
  EXPECT_EQ(All(sensor->reports), (std::vector<Taken>{{200'000, {0x20}}, {300'000, {0x21}}}));
}

// A recording that names a million devices, each once: every D: line finds its device at
// once, where a search of the devices named so far would take hours.
TEST(Recording, EveryDeviceNumberOnce) {
  std::string text;
  for (int i = 0; i <= recording::kMaxDeviceIndex; ++i) text += "D: " + std::to_string(i) + "\n";
  text += "R: 1 c0\nE: 000001.000000 1 01\n";
  recording::Error error;
  auto r = ParseText(text, error, recording::kMaxDeviceIndex);
  ASSERT_TRUE(r) << error.line << ": " << error.message;
  EXPECT_EQ(r->device.index, recording::kMaxDeviceIndex);
  EXPECT_EQ(r->reports.size(), 1u);
  error = {};
  EXPECT_FALSE(ParseText("D: " + std::to_string(recording::kMaxDeviceIndex + 1) + "\n", error));
  EXPECT_EQ(error.message, "D: needs one device number");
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
  auto r = ParseText(c.text, error, c.index);
  if (c.wantName.empty()) {
    EXPECT_FALSE(r);
    EXPECT_EQ(error.line, 0u);
    EXPECT_EQ(error.message, c.wantError);
  } else {
    ASSERT_TRUE(r) << error.message;
    EXPECT_EQ(r->device.name, c.wantName);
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
  uint64_t line;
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

std::string Repeat(const std::string& part, size_t times) {
  std::string all;
  all.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) all += part;
  return all;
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
                "E: needs the length 2, but 1 byte follows"},
        // Hostile files: a line that never ends, one longer than the bound (refused on its
        // own number, before its end), and words that would flood or drive a terminal.
        BadCase{"LineThatNeverEnds", std::string(200'000, '\0'), 1, "a line longer than 65536 bytes"},
        BadCase{"ReportLineLongerThanTheBound", std::string(kHead) + "E: 000000.000000 1 " + Repeat("01 ", 30'000) + "\n",
                6, "a line longer than 65536 bytes"},
        BadCase{"BlankLineLongerThanTheBound", std::string(70'000, ' ') + "\nR: 1 c0\n", 1,
                "a line longer than 65536 bytes"},
        BadCase{"LongWordQuotedShort", "E: 000000.000000 1 " + std::string(60'000, 'z') + "\n", 1,
                "E: needs bytes as two hex digits each, not \"zzzzzzzzzzzzzzzzzzzzzzzz...\""},
        BadCase{"TerminalControlAndNulEscaped", std::string("E: 000000.000000 1 \x1b]0;x\x07\0\\\xff\n", 29), 1,
                "E: needs bytes as two hex digits each, not \"\\x1b]0;x\\x07\\x00\\x5c\\xff\""},
        BadCase{"ControlCharacterAsLineType", "\x1b: 1\n", 1, "unknown line type \\x1b:"}),
    [](const auto& info) { return std::string(info.param.name); });

recording::Reports At(std::initializer_list<int64_t> micros) {
  recording::Reports reports;
  const uint8_t byte = 0;
  for (int64_t m : micros) reports.Add(m, std::span<const uint8_t>(&byte, 1));
  return reports;
}

std::vector<int64_t> Times(const recording::Reports& reports, std::optional<double> rate, int64_t start) {
  std::vector<int64_t> times;
  for (recording::Schedule s(reports, rate, start); !s.Done(); s.Take()) times.push_back(s.NextAt());
  return times;
}

// Each report at its time from the recording's zero: a device whose first report came after
// another device's keeps that lead-in.
TEST(RecordingSchedule, KeepsTheRecordingsTimesFromItsStart) {
  EXPECT_EQ(Times(At({5'000'000, 5'200'000, 5'200'000, 6'000'000}), std::nullopt, 5'000'000),
            (std::vector<int64_t>{0, 200'000, 200'000, 1'000'000}));
  EXPECT_EQ(Times(At({5'000'000, 5'200'000}), std::nullopt, 4'000'000), (std::vector<int64_t>{1'000'000, 1'200'000}));
  // A time before the one above it (a recording put together by hand) is no gap at all.
  EXPECT_EQ(Times(At({100, 400, 300, 500}), std::nullopt, 100), (std::vector<int64_t>{0, 300, 300, 400}));
  EXPECT_TRUE(Times(At({}), std::nullopt, 0).empty());
}

TEST(RecordingSchedule, RateOverridesTheRecordingsTiming) {
  EXPECT_EQ(Times(At({3'000'000, 9'000'000, 9'000'001}), 4.0, 0), (std::vector<int64_t>{0, 250'000, 500'000}));
  EXPECT_EQ(Times(At({0, 1'000, 2'000}), 0.0, 0), (std::vector<int64_t>{0, 0, 0}));
  // The lowest rate spaces reports 1000 s apart, well inside the clock's range.
  EXPECT_EQ(Times(At({0, 0, 0}), recording::kMinRate, 0), (std::vector<int64_t>{0, 1'000'000'000, 2'000'000'000}));
}

TEST(Recording, StartIsTheEarliestReportOfAnyDevice) {
  recording::Error error;
  auto r = ParseText(kTwoDevices, error);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 100'000);
  r = ParseText("R: 1 c0\nE: 000002.000000 1 01\nD: 1\nE: 000001.000000 1 01\n", error);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 1'000'000);
  r = ParseText("R: 1 c0\n", error);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->start, 0);
}

// The clock runs only while the node is open: a close keeps what is left of the gap.
TEST(RecordingPlayback, RunsWhileOpenAndStandsWhileClosed) {
  const recording::Reports reports = At({0, 300, 300, 1'000});
  recording::Playback p(recording::Schedule(reports, std::nullopt, 0));
  auto taken = [&](int64_t now) -> std::optional<int64_t> {
    std::optional<recording::Report> r = p.TakeDue(now);
    if (!r) return std::nullopt;
    return r->micros;
  };
  EXPECT_EQ(p.Wait(0), -1);
  EXPECT_FALSE(taken(5'000));  // nobody has the node open yet
  p.SetOpen(true, 10'000);
  EXPECT_EQ(p.Wait(10'000), 0);
  EXPECT_EQ(taken(10'000), 0);
  EXPECT_EQ(p.Wait(10'100), 200);
  EXPECT_FALSE(taken(10'100));
  p.SetOpen(false, 10'200);  // closed with 100 left
  EXPECT_EQ(p.Wait(50'000), -1);
  p.SetOpen(true, 60'000);
  EXPECT_EQ(p.Wait(60'000), 100);
  EXPECT_EQ(taken(60'100), 300);
  EXPECT_EQ(taken(60'100), 300);  // the same time: at once
  EXPECT_FALSE(p.Finished());
  EXPECT_EQ(p.Wait(60'100), 700);
  EXPECT_EQ(taken(70'000), 1'000);  // late is still one report, not a burst
  EXPECT_TRUE(p.Finished());
  EXPECT_EQ(p.Wait(70'000), -1);
  EXPECT_FALSE(taken(80'000));
}

// Reports of every size, across the store's blocks, come back as they went in.
TEST(RecordingReports, GiveBackWhatWentIn) {
  recording::Reports reports;
  std::vector<Taken> in;
  for (int i = 0; i < 2'000; ++i) {
    Bytes data(static_cast<size_t>(i * 37 % recording::kMaxReport + 1), static_cast<uint8_t>(i));
    reports.Add(int64_t{i} * 1'000, data);
    in.push_back({int64_t{i} * 1'000, data});
  }
  EXPECT_EQ(reports.size(), in.size());
  EXPECT_EQ(All(reports), in);
}

// Endless bytes with no line end, counted as they are read.
class EndlessSource : public recording::ByteSource {
 public:
  explicit EndlessSource(char fill) : fill_(fill) {}
  long Read(char* buffer, size_t size) override {
    std::memset(buffer, fill_, size);
    served += size;
    return static_cast<long>(size);
  }
  size_t served = 0;

 private:
  char fill_;
};

// A line that never ends is refused as soon as it passes the bound: only a little past it
// is read, and nothing of it kept beyond the bound.
TEST(RecordingLines, EndlessLineRefusedOnceItPassesTheBound) {
  EndlessSource zeros('\0');
  recording::Error error;
  EXPECT_FALSE(recording::Read(zeros, std::nullopt, error));
  EXPECT_EQ(error.line, 1u);
  EXPECT_EQ(error.message, "a line longer than 65536 bytes");
  EXPECT_GT(zeros.served, recording::LineReader::kMaxLine);
  EXPECT_LE(zeros.served, 2 * recording::LineReader::kMaxLine);
}

// A comment is thrown away as it is read, whatever its length, so hid-recorder's long
// decoded lines never hit the bound; the line after it keeps its number.
TEST(RecordingLines, CommentOfAnyLengthSkipped) {
  recording::Error error;
  auto r = ParseText("# " + std::string(1'000'000, 'x') + "\nR: 1 c0\nE: 000000.000000 1 zz\n", error);
  EXPECT_FALSE(r);
  EXPECT_EQ(error.line, 3u);
  r = ParseText("   # " + std::string(200'000, '#') + "\r\nR: 1 c0\n", error, std::nullopt, 1000);
  ASSERT_TRUE(r) << error.message;
  EXPECT_EQ(r->device.descriptor, Bytes{0xc0});
}

// The last line may lack its line end; "\r\n" ends a line as "\n" does.
TEST(RecordingLines, LastLineWithoutLineEnd) {
  TextSource in("a\r\nb\n\nc");
  recording::LineReader lines(in);
  std::vector<std::string> got;
  std::string_view line;
  bool whole = false;
  while (lines.Next(line, whole) == recording::LineReader::Result::Line) {
    EXPECT_TRUE(whole);
    got.emplace_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(lines.number(), 4u);
  static_assert(std::is_same_v<decltype(lines.number()), uint64_t>, "a line count that cannot run out");
}

// A source that fails as a folder's read does.
class FailingSource : public recording::ByteSource {
 public:
  long Read(char*, size_t) override {
    errno = EISDIR;
    return -1;
  }
};

TEST(RecordingLines, ReadErrorSaysWhy) {
  FailingSource in;
  recording::Error error;
  EXPECT_FALSE(recording::Read(in, std::nullopt, error));
  EXPECT_EQ(error.line, 0u);
  EXPECT_EQ(error.message, std::string("cannot read: ") + std::strerror(EISDIR));
}

struct ExcerptCase {
  const char* name;
  std::string text;
  std::string shown;
};

void PrintTo(const ExcerptCase& c, std::ostream* os) { *os << c.name; }

class RecordingExcerpt : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(RecordingExcerpt, ShortAndPrintable) { EXPECT_EQ(recording::Excerpt(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingExcerpt,
    ::testing::Values(ExcerptCase{"Plain", "1ff", "1ff"}, ExcerptCase{"Empty", "", ""},
                      ExcerptCase{"Spaces", "a b~", "a b~"},
                      ExcerptCase{"ExactlyTheBound", std::string(24, 'a'), std::string(24, 'a')},
                      ExcerptCase{"LongerCut", std::string(25, 'a'), std::string(24, 'a') + "..."},
                      ExcerptCase{"Escape", "\x1b[2J", "\\x1b[2J"},
                      ExcerptCase{"Nul", std::string("a\0b", 3), "a\\x00b"},
                      ExcerptCase{"LineEnds", "a\r\nb", "a\\x0d\\x0ab"},
                      ExcerptCase{"Backslash", "\\x41", "\\x5cx41"},
                      ExcerptCase{"HighBytes", "\xc3\xa9\x7f", "\\xc3\\xa9\\x7f"},
                      // The bound counts input bytes: escapes make the excerpt longer, never
                      // longer than four times the bound.
                      ExcerptCase{"EscapesCut", std::string(30, '\x01'), Repeat("\\x01", 24) + "..."}),
    [](const auto& info) { return std::string(info.param.name); });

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
