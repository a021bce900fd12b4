// SPDX-License-Identifier: MIT
#include "hex.h"

namespace hex {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<uint8_t>> ParseBytes(std::string_view text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ',' || c == ':') {
      if (high >= 0) return std::nullopt;  // a separator inside a byte
      continue;
    }
    const int v = DigitValue(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

std::optional<uint8_t> ParseByte(std::string_view word) {
  if (word.size() != 2) return std::nullopt;
  const int high = DigitValue(word[0]), low = DigitValue(word[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<uint8_t>(high << 4 | low);
}

std::optional<uint32_t> ParseNumber(std::string_view word, uint32_t max) {
  if (word.empty() || word.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : word) {
    const int d = DigitValue(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  if (v > max) return std::nullopt;
  return v;
}

}  // namespace hex
