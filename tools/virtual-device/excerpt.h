// SPDX-License-Identifier: MIT
// Outside input quoted in a message: short, and safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace recording {

// At most the first kExcerptBytes bytes of `text`, followed by "..." when there were more:
// printable ASCII as it is, every other byte (and the backslash, so that "\x" is never
// ambiguous) as \xNN. No escape sequence, NUL or line end of the input reaches the output.
constexpr size_t kExcerptBytes = 24;
std::string Excerpt(std::string_view text);

}  // namespace recording
