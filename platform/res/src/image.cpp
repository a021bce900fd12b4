// SPDX-License-Identifier: MIT
// The .res image format: a sequence of entries, each a header (data size, header size,
// type, name, then DWORD-aligned: data version, memory flags, language, version,
// characteristics) followed by the data, the next entry starting at the next DWORD boundary.
// A 32-bit image starts with an empty entry (sizes 0 and 32, type and name ordinal 0), which
// tells it from the older 16-bit format.
#include "res/layer.h"

#include <cstring>

namespace res {
namespace {

// Reads little-endian fields from a bounded range; every read is checked against its end.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, size_t pos, size_t end) : bytes_(bytes), pos_(pos), end_(end) {}

  size_t pos() const { return pos_; }

  bool word(WORD& v) {
    if (end_ - pos_ < 2) return false;
    v = static_cast<WORD>(bytes_[pos_] | bytes_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool dword(DWORD& v) {
    WORD lo = 0, hi = 0;
    if (end_ - pos_ < 4) return false;
    word(lo);
    word(hi);
    v = static_cast<DWORD>(lo) | static_cast<DWORD>(hi) << 16;
    return true;
  }
  // A type or name: 0xFFFF then the ordinal, or a zero-terminated UTF-16 string.
  bool id(Id& out) {
    WORD first = 0;
    if (!word(first)) return false;
    if (first == 0xFFFF) {
      out.isOrdinal = true;
      out.name.clear();
      return word(out.ordinal);
    }
    if (first == 0) return false;  // neither an ordinal nor a name
    out.isOrdinal = false;
    out.ordinal = 0;
    out.name.assign(1, static_cast<char16_t>(first));
    for (WORD c = 0;;) {
      if (!word(c)) return false;  // no terminator inside the header
      if (c == 0) return true;
      out.name.push_back(static_cast<char16_t>(c));
    }
  }
  bool alignTo4() {
    const size_t aligned = (pos_ + 3) & ~size_t{3};
    if (aligned > end_) return false;
    pos_ = aligned;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  size_t pos_;
  size_t end_;
};

bool isEmptyEntry(const Entry& e) {
  return e.type.isOrdinal && e.type.ordinal == 0 && e.name.isOrdinal && e.name.ordinal == 0 && e.data.empty();
}

}  // namespace

std::optional<std::vector<Entry>> ParseImage(std::span<const std::uint8_t> image) {
  std::vector<Entry> entries;
  const size_t size = image.size();
  size_t pos = 0;
  bool first = true;
  while (pos < size) {
    Reader sizes(image, pos, size);
    DWORD dataSize = 0, headerSize = 0;
    if (!sizes.dword(dataSize) || !sizes.dword(headerSize)) return std::nullopt;
    const size_t room = size - pos;
    if (headerSize < 8 || headerSize % 4 != 0 || headerSize > room || dataSize > room - headerSize) return std::nullopt;

    Entry e;
    Reader header(image, pos + 8, pos + headerSize);
    if (!header.id(e.type) || !header.id(e.name) || !header.alignTo4()) return std::nullopt;
    if (!header.dword(e.dataVersion) || !header.word(e.memoryFlags) || !header.word(e.language) ||
        !header.dword(e.version) || !header.dword(e.characteristics))
      return std::nullopt;
    e.data = image.subspan(pos + headerSize, dataSize);

    if (first && !isEmptyEntry(e)) return std::nullopt;
    first = false;
    if (!isEmptyEntry(e)) entries.push_back(std::move(e));

    // The last entry's data may end the image without padding.
    const size_t end = pos + headerSize + dataSize;
    pos = end == size ? size : (end + 3) & ~size_t{3};
    if (pos > size) return std::nullopt;
  }
  return entries;
}

}  // namespace res
