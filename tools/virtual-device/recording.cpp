// SPDX-License-Identifier: MIT
#include "recording.h"

#include <linux/input.h>  // BUS_USB

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "excerpt.h"
#include "hex.h"

namespace recording {
namespace {

constexpr uint32_t kVantrelVendor = 0x2702;
constexpr uint32_t kVantrelProduct = 0x1980;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The words of a line, one at a time, without copying them.
class Words {
 public:
  explicit Words(std::string_view text) : rest_(text) {}
  // The next word, or nullopt after the last.
  std::optional<std::string_view> Next() {
    size_t i = 0;
    while (i < rest_.size() && IsBlank(rest_[i])) ++i;
    if (i == rest_.size()) return std::nullopt;
    size_t j = i;
    while (j < rest_.size() && !IsBlank(rest_[j])) ++j;
    const std::string_view word = rest_.substr(i, j - i);
    rest_.remove_prefix(j);
    return word;
  }
  bool AtEnd() const {
    for (char c : rest_)
      if (!IsBlank(c)) return false;
    return true;
  }

 private:
  std::string_view rest_;
};

// A decimal count with no sign, at most `max`.
std::optional<size_t> ParseCount(std::optional<std::string_view> word, size_t max) {
  if (!word || word->empty() || word->size() > 9) return std::nullopt;
  size_t v = 0;
  for (char c : *word) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

// "seconds.microseconds", as hid-recorder writes it (000012.345678); fewer digits after the
// point are a shorter fraction. At most 12 digits of seconds keep the time below 10^18 µs.
std::optional<int64_t> ParseTime(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  const size_t dot = word->find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 12 || word->size() - dot - 1 < 1 ||
      word->size() - dot - 1 > 6)
    return std::nullopt;
  int64_t seconds = 0, fraction = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (!IsDigit((*word)[i])) return std::nullopt;
    seconds = seconds * 10 + ((*word)[i] - '0');
  }
  size_t digits = 0;
  for (size_t i = dot + 1; i < word->size(); ++i, ++digits) {
    if (!IsDigit((*word)[i])) return std::nullopt;
    fraction = fraction * 10 + ((*word)[i] - '0');
  }
  for (; digits < 6; ++digits) fraction *= 10;
  return seconds * 1'000'000 + fraction;
}

// What each device has had so far, for the lines that may come once per device.
constexpr uint8_t kHasDescriptor = 1;
constexpr uint8_t kHasIdentity = 2;

class Reader {
 public:
  Reader(ByteSource& in, std::optional<int> index) : lines_(in), wanted_(index) {}

  std::optional<Recording> Run(Error& error);

 private:
  // The length word and the bytes after it, which must agree; the bytes go to bytes_.
  // On a fault, `why` completes "needs ...".
  bool SizedBytes(Words& words, size_t max, size_t& length, std::string& why);
  // A line of the recording; false with the message in `why`.
  bool Line(std::string_view line, std::string& why);
  // The device the current lines are about, once some line names one.
  void Name(int index);
  // Names the current device for a line of `kind` that comes once per device and notes it
  // (`flag`); false with the reason in `why` for a second one.
  bool First(uint8_t flag, const char* kind, std::string& why);
  bool Chosen() const { return chosen_ && current_ == *chosen_; }

  LineReader lines_;
  std::optional<int> wanted_;
  std::optional<int> chosen_;   // the device replayed, once known
  bool chosenNamed_ = false;    // whether the recording names it at all
  int current_ = 0;             // the device of the last D: line, 0 before any
  std::vector<uint8_t> seen_;   // kHas* of each device, by its number
  bool anyReport_ = false;
  Recording recording_;
  std::array<uint8_t, kMaxDescriptor> bytes_{};
};

void Reader::Name(int index) {
  if (!chosen_) chosen_ = wanted_ ? *wanted_ : index;
  if (index == *chosen_) {
    chosenNamed_ = true;
    recording_.device.index = index;
  }
  if (seen_.size() <= static_cast<size_t>(index)) seen_.resize(static_cast<size_t>(index) + 1);
}

bool Reader::First(uint8_t flag, const char* kind, std::string& why) {
  Name(current_);
  if (seen_[current_] & flag) {
    why = std::string("a second ") + kind + " line for device " + std::to_string(current_);
    return false;
  }
  seen_[current_] |= flag;
  return true;
}

bool Reader::SizedBytes(Words& words, size_t max, size_t& length, std::string& why) {
  const std::optional<size_t> n = ParseCount(words.Next(), max);
  if (!n || *n == 0) {
    why = "a length of 1 to " + std::to_string(max) + " bytes";
    return false;
  }
  size_t count = 0;
  while (std::optional<std::string_view> word = words.Next()) {
    const std::optional<uint8_t> b = hex::ParseByte(*word);
    if (!b) {
      why = "bytes as two hex digits each, not \"" + Excerpt(*word) + "\"";
      return false;
    }
    if (count < *n) bytes_[count] = *b;
    ++count;
  }
  if (count != *n) {
    why = "the length " + std::to_string(*n) + ", but " + std::to_string(count) +
          (count == 1 ? " byte follows" : " bytes follow");
    return false;
  }
  length = *n;
  return true;
}

bool Reader::Line(std::string_view line, std::string& why) {
  if (line.size() < 2 || line[1] != ':' || (line.size() > 2 && !IsBlank(line[2]))) {
    why = "not a line of a recording (a letter, a colon and a space first)";
    return false;
  }
  const char kind = line[0];
  // Names and paths are text: everything after "N: " is the name, spaces included.
  const std::string_view rest = line.size() > 3 ? line.substr(3) : std::string_view();
  Words words(rest);
  switch (kind) {
    case 'D': {
      const std::optional<size_t> index = ParseCount(words.Next(), kMaxDeviceIndex);
      if (!index || !words.AtEnd()) {
        why = "D: needs one device number";
        return false;
      }
      current_ = static_cast<int>(*index);
      Name(current_);
      return true;
    }
    case 'R': {
      if (!First(kHasDescriptor, "R:", why)) return false;
      size_t length = 0;
      if (!SizedBytes(words, kMaxDescriptor, length, why)) {
        why = "R: needs " + why;
        return false;
      }
      if (Chosen()) recording_.device.descriptor.assign(bytes_.begin(), bytes_.begin() + length);
      return true;
    }
    case 'N':
      Name(current_);
      if (Chosen()) recording_.device.name = rest;
      return true;
    case 'P':
      Name(current_);
      if (Chosen()) recording_.device.phys = rest;
      return true;
    case 'I': {
      if (!First(kHasIdentity, "I:", why)) return false;
      const std::optional<uint32_t> bus = hex::ParseNumber(words.Next().value_or(""), 0xffff);
      const std::optional<uint32_t> vendor = hex::ParseNumber(words.Next().value_or(""), 0xffff);
      const std::optional<uint32_t> product = hex::ParseNumber(words.Next().value_or(""), 0xffff);
      if (!bus || !vendor || !product || !words.AtEnd()) {
        why = "I: needs bus, vendor and product, in hex of at most 4 digits";
        return false;
      }
      if (Chosen()) {
        Device& d = recording_.device;
        d.hasIdentity = true;
        d.bus = *bus;
        d.vendor = *vendor;
        d.product = *product;
      }
      return true;
    }
    case 'E': {
      Name(current_);
      const std::optional<int64_t> micros = ParseTime(words.Next());
      if (!micros) {
        why = "E: needs a time as seconds.microseconds";
        return false;
      }
      size_t length = 0;
      if (!SizedBytes(words, kMaxReport, length, why)) {
        why = "E: needs " + why;
        return false;
      }
      if (!anyReport_ || *micros < recording_.start) recording_.start = *micros;
      anyReport_ = true;
      if (Chosen()) recording_.reports.Add(*micros, std::span<const uint8_t>(bytes_.data(), length));
      return true;
    }
    default: why = "unknown line type " + Excerpt(std::string_view(&kind, 1)) + ":"; return false;
  }
}

std::optional<Recording> Reader::Run(Error& error) {
  std::string_view line;
  bool whole = true;
  for (;;) {
    const LineReader::Result r = lines_.Next(line, whole);
    if (r == LineReader::Result::End) break;
    if (r == LineReader::Result::Error) {
      error = Error{0, std::string("cannot read: ") + std::strerror(errno)};
      return std::nullopt;
    }
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    // Blank lines and comments; a comment may run on as long as it likes, since nothing of
    // it is kept.
    if (start == line.size() && whole) continue;
    if (start < line.size() && line[start] == '#') continue;
    if (!whole) {
      error = Error{lines_.number(), "a line longer than " + std::to_string(LineReader::kMaxLine) + " bytes"};
      return std::nullopt;
    }
    std::string why;
    if (start != 0) why = "not a line of a recording (a letter, a colon and a space first)";
    if (!why.empty() || !Line(line, why)) {
      error = Error{lines_.number(), why};
      return std::nullopt;
    }
  }
  if (!chosenNamed_) {
    error = Error{0, wanted_ ? "no device " + std::to_string(*wanted_) + " in the recording"
                             : "no device in the recording"};
    return std::nullopt;
  }
  if (recording_.device.descriptor.empty()) {
    error = Error{0, "device " + std::to_string(recording_.device.index) + " has no R: line"};
    return std::nullopt;
  }
  return std::move(recording_);
}

}  // namespace

std::optional<Recording> Read(ByteSource& in, std::optional<int> index, Error& error) {
  return Reader(in, index).Run(error);
}

Identity IdentityOf(const Device& device, std::optional<uint32_t> vendor, std::optional<uint32_t> product) {
  Identity id{BUS_USB, kVantrelVendor, kVantrelProduct};
  if (device.hasIdentity) id = {device.bus, device.vendor, device.product};
  if (vendor) id.vendor = *vendor;
  if (product) id.product = *product;
  return id;
}

}  // namespace recording
