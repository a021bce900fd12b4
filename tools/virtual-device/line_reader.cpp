// SPDX-License-Identifier: MIT
#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace recording {
namespace {

// Reads go in pieces of this size; the buffer holds the longest line plus one piece.
constexpr size_t kPiece = 16 * 1024;

}  // namespace

LineReader::LineReader(ByteSource& in) : in_(in), buffer_(kMaxLine + kPiece) {}

bool LineReader::Fill() {
  if (ended_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const long got = in_.Read(buffer_.data() + end_, std::min(kPiece, buffer_.size() - end_));
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      return true;
    }
    ended_ = true;
    error_ = got < 0;
    return false;
  }
}

LineReader::Result LineReader::Next(std::string_view& line, bool& whole) {
  // The rest of an over-long line is thrown away piece by piece, never kept.
  while (skipping_) {
    const char* eol = static_cast<const char*>(std::memchr(buffer_.data() + begin_, '\n', end_ - begin_));
    if (eol) {
      begin_ = static_cast<size_t>(eol - buffer_.data()) + 1;
      skipping_ = false;
      break;
    }
    begin_ = end_ = 0;
    if (!Fill()) return error_ ? Result::Error : Result::End;
  }
  size_t searched = begin_;
  for (;;) {
    const char* eol = static_cast<const char*>(std::memchr(buffer_.data() + searched, '\n', end_ - searched));
    if (eol) {
      const size_t at = static_cast<size_t>(eol - buffer_.data());
      if (at - begin_ <= kMaxLine) {
        line = std::string_view(buffer_.data() + begin_, at - begin_);
        begin_ = at + 1;
        whole = true;
        break;
      }
    }
    if (end_ - begin_ > kMaxLine) {
      // Over the bound: the caller sees the start of the line at once.
      line = std::string_view(buffer_.data() + begin_, kMaxLine);
      whole = false;
      skipping_ = true;
      begin_ += kMaxLine;
      break;
    }
    searched = end_ - begin_;  // where the unsearched bytes start once Fill moved them down
    if (!Fill()) {
      if (error_) return Result::Error;
      if (begin_ == end_) return Result::End;
      // The last line, without a line end.
      line = std::string_view(buffer_.data() + begin_, end_ - begin_);
      begin_ = end_;
      whole = true;
      break;
    }
  }
  ++number_;
  if (whole && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return Result::Line;
}

}  // namespace recording
