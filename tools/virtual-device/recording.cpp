// SPDX-License-Identifier: MIT
#include "recording.h"

#include <linux/input.h>  // BUS_USB

#include <algorithm>
#include <cmath>
#include <sstream>

namespace recording {
namespace {

constexpr uint32_t kVantrelVendor = 0x2702;
constexpr uint32_t kVantrelProduct = 0x1980;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A decimal count with no sign, at most `max`.
bool ParseCount(const std::string& word, size_t max, size_t& out) {
  if (word.empty() || word.size() > 9) return false;
  size_t v = 0;
  for (char c : word) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<size_t>(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

bool ParseHexNumber(const std::string& word, uint32_t max, uint32_t& out) {
  if (word.empty() || word.size() > 8) return false;
  uint32_t v = 0;
  for (char c : word) {
    int d = HexValue(c);
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  if (v > max) return false;
  out = v;
  return true;
}

// hid-recorder writes each byte as two hex digits.
bool ParseByte(const std::string& word, uint8_t& out) {
  if (word.size() != 2) return false;
  int high = HexValue(word[0]), low = HexValue(word[1]);
  if (high < 0 || low < 0) return false;
  out = static_cast<uint8_t>(high << 4 | low);
  return true;
}

// "seconds.microseconds", as hid-recorder writes it (000012.345678); fewer digits after the
// point are a shorter fraction.
bool ParseTime(const std::string& word, int64_t& micros) {
  const size_t dot = word.find('.');
  if (dot == std::string::npos || dot == 0 || dot > 12 || word.size() - dot - 1 < 1 || word.size() - dot - 1 > 6)
    return false;
  int64_t seconds = 0, fraction = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (!IsDigit(word[i])) return false;
    seconds = seconds * 10 + (word[i] - '0');
  }
  size_t digits = 0;
  for (size_t i = dot + 1; i < word.size(); ++i, ++digits) {
    if (!IsDigit(word[i])) return false;
    fraction = fraction * 10 + (word[i] - '0');
  }
  for (; digits < 6; ++digits) fraction *= 10;
  micros = seconds * 1'000'000 + fraction;
  return true;
}

// The length word and the bytes after it, which must agree.
bool ParseSizedBytes(const std::vector<std::string>& words, size_t first, size_t max, std::vector<uint8_t>& out,
                     std::string& why) {
  size_t length = 0;
  if (first >= words.size() || !ParseCount(words[first], max, length) || length == 0) {
    why = "a length of 1 to " + std::to_string(max) + " bytes";
    return false;
  }
  out.clear();
  for (size_t i = first + 1; i < words.size(); ++i) {
    uint8_t b;
    if (!ParseByte(words[i], b)) {
      why = "bytes as two hex digits each, not \"" + words[i] + "\"";
      return false;
    }
    out.push_back(b);
  }
  if (out.size() != length) {
    why = "the length " + std::to_string(length) + ", but " + std::to_string(out.size()) +
          (out.size() == 1 ? " byte follows" : " bytes follow");
    return false;
  }
  return true;
}

}  // namespace

std::optional<Recording> Parse(std::istream& in, Error& error) {
  Recording recording;
  // The device the lines are about: the one of the last D: line, device 0 before any.
  auto deviceOf = [&](int index) -> Device& {
    for (Device& d : recording.devices)
      if (d.index == index) return d;
    recording.devices.push_back(Device{});
    recording.devices.back().index = index;
    return recording.devices.back();
  };
  int current = 0;
  int number = 0;
  bool anyEvent = false;
  auto fail = [&](const std::string& message) {
    error = Error{number, message};
    return std::nullopt;
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    if (start != 0 || line.size() < 2 || line[1] != ':' || (line.size() > 2 && line[2] != ' ' && line[2] != '\t'))
      return fail("not a line of a recording (a letter, a colon and a space first)");
    const char kind = line[0];
    // Names and paths are text: everything after "N: " is the name, spaces included.
    const std::string rest = line.size() > 3 ? line.substr(3) : std::string();
    const std::vector<std::string> words = Words(rest);
    std::string why;
    switch (kind) {
      case 'D': {
        size_t index = 0;
        if (words.size() != 1 || !ParseCount(words[0], 1'000'000, index)) return fail("D: needs one device number");
        current = static_cast<int>(index);
        deviceOf(current);
        break;
      }
      case 'R': {
        Device& d = deviceOf(current);
        if (!d.descriptor.empty()) return fail("a second R: line for device " + std::to_string(current));
        if (!ParseSizedBytes(words, 0, kMaxDescriptor, d.descriptor, why)) return fail("R: needs " + why);
        break;
      }
      case 'N': deviceOf(current).name = rest; break;
      case 'P': deviceOf(current).phys = rest; break;
      case 'I': {
        Device& d = deviceOf(current);
        if (d.hasIdentity) return fail("a second I: line for device " + std::to_string(current));
        if (words.size() != 3 || !ParseHexNumber(words[0], 0xffff, d.bus) ||
            !ParseHexNumber(words[1], 0xffff, d.vendor) || !ParseHexNumber(words[2], 0xffff, d.product))
          return fail("I: needs bus, vendor and product, in hex of at most 4 digits");
        d.hasIdentity = true;
        break;
      }
      case 'E': {
        Event e;
        if (words.empty() || !ParseTime(words[0], e.micros)) return fail("E: needs a time as seconds.microseconds");
        if (!ParseSizedBytes(words, 1, kMaxReport, e.data, why)) return fail("E: needs " + why);
        if (!anyEvent || e.micros < recording.start) recording.start = e.micros;
        anyEvent = true;
        deviceOf(current).events.push_back(std::move(e));
        break;
      }
      default: return fail(std::string("unknown line type ") + kind + ":");
    }
  }
  if (in.bad()) {
    error = Error{0, "read error"};
    return std::nullopt;
  }
  return recording;
}

const Device* Choose(const Recording& recording, std::optional<int> index, Error& error) {
  const Device* chosen = nullptr;
  for (const Device& d : recording.devices) {
    if (!index || d.index == *index) {
      chosen = &d;
      break;
    }
  }
  if (!chosen) {
    error =
        Error{0, index ? "no device " + std::to_string(*index) + " in the recording" : "no device in the recording"};
    return nullptr;
  }
  if (chosen->descriptor.empty()) {
    error = Error{0, "device " + std::to_string(chosen->index) + " has no R: line"};
    return nullptr;
  }
  return chosen;
}

std::vector<int64_t> Schedule(const std::vector<Event>& events, std::optional<double> rate, int64_t start) {
  std::vector<int64_t> at;
  at.reserve(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    if (rate) {
      at.push_back(*rate > 0 ? std::llround(static_cast<double>(i) * 1e6 / *rate) : 0);
    } else {
      const int64_t t = events[i].micros - start;
      at.push_back(std::max(t, at.empty() ? int64_t{0} : at.back()));
    }
  }
  return at;
}

void Playback::SetOpen(bool open, int64_t now) {
  if (open == open_) return;
  if (open_) played_ += now - openedAt_;
  openedAt_ = now;
  open_ = open;
}

int64_t Playback::Wait(int64_t now) const {
  if (!open_ || Finished()) return -1;
  const int64_t left = schedule_[next_] - Position(now);
  return left > 0 ? left : 0;
}

std::optional<size_t> Playback::TakeDue(int64_t now) {
  if (Wait(now) != 0) return std::nullopt;
  return next_++;
}

Identity IdentityOf(const Device& device, std::optional<uint32_t> vendor, std::optional<uint32_t> product) {
  Identity id{BUS_USB, kVantrelVendor, kVantrelProduct};
  if (device.hasIdentity) id = {device.bus, device.vendor, device.product};
  if (vendor) id.vendor = *vendor;
  if (product) id.product = *product;
  return id;
}

}  // namespace recording
