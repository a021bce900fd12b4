// SPDX-License-Identifier: MIT
#include "excerpt.h"

namespace recording {

std::string Excerpt(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  const std::string_view shown = text.substr(0, kExcerptBytes);
  for (const char c : shown) {
    // As a plain signed char, a byte such as 0xe9 would be negative and index outside kDigits;
    // unsigned, it splits into 0xe and 0x9 and prints as \xe9.
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7f && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kDigits[b >> 4];
      out += kDigits[b & 0xf];
    }
  }
  if (text.size() > shown.size()) out += "...";
  return out;
}

}  // namespace recording
