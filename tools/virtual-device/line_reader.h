// SPDX-License-Identifier: MIT
// Lines of outside input read with a bound: no line takes more memory than the bound,
// however long it runs, and nothing is read past the point where a caller refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace recording {

// Where the bytes come from: a file, or text in a test.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`: how many, 0 at the end, -1 with errno set on an error.
  virtual long Read(char* buffer, size_t size) = 0;
};

class LineReader {
 public:
  // The longest line kept whole.
  static constexpr size_t kMaxLine = 64 * 1024;

  explicit LineReader(ByteSource& in);

  enum class Result { Line, End, Error };
  // The next line, without its line end ("\n" or "\r\n"), valid until the next call. A line
  // longer than kMaxLine is given as its first kMaxLine bytes with `whole` false; the next
  // call skips the rest of it as it reads on. Error leaves errno as the source set it.
  Result Next(std::string_view& line, bool& whole);

  // The number of the line Next gave last, from 1. 64 bits cannot run out: no file that can
  // be read has 2^64 lines.
  uint64_t number() const { return number_; }

 private:
  // Reads on into the buffer: false at the end of the input (or on an error, with error_).
  bool Fill();

  ByteSource& in_;
  std::vector<char> buffer_;
  size_t begin_ = 0;  // the unread bytes are [begin_, end_)
  size_t end_ = 0;
  bool skipping_ = false;  // inside the rest of an over-long line
  bool ended_ = false;
  bool error_ = false;
  uint64_t number_ = 0;
};

}  // namespace recording
