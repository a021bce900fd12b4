// SPDX-License-Identifier: MIT
// Hex digits, bytes and numbers as the tools read them from their command lines, standard
// input and recordings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hex {

// 0 to 15 for a hex digit of either case, -1 for anything else.
int DigitValue(char c);

// Bytes as two hex digits each, written together ("01ff2a") or with spaces, tabs, commas or
// colons between the bytes ("01 ff:2a"); nullopt for anything else, a lone digit included.
std::optional<std::vector<uint8_t>> ParseBytes(std::string_view text);

// Exactly two hex digits, as hid-recorder writes each byte.
std::optional<uint8_t> ParseByte(std::string_view word);

// A number of 1 to 8 hex digits with no prefix, at most `max`.
std::optional<uint32_t> ParseNumber(std::string_view word, uint32_t max);

}  // namespace hex
