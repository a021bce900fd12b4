// SPDX-License-Identifier: MIT
// Builds small .res images for the lookup tests, and reads little-endian fields back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace restest {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void pad4(Bytes& b) {
  while (b.size() % 4 != 0) b.push_back(0);
}

// A type or name: an ordinal, or (when `name` is not empty) a string.
struct Key {
  Key(unsigned o = 0) : ordinal(o) {}
  Key(const char* n) : name(n) {}
  unsigned ordinal = 0;
  std::string name;
};

inline void putKey(Bytes& b, const Key& k) {
  if (k.name.empty()) {
    put16(b, 0xFFFF);
    put16(b, k.ordinal);
    return;
  }
  for (char c : k.name) put16(b, static_cast<unsigned char>(c));
  put16(b, 0);
}

struct Resource {
  Key type;
  Key name;
  unsigned language = 0;
  Bytes data;
};

// One entry, laid out as a resource compiler writes it (header DWORD-aligned, data padded).
inline void putEntry(Bytes& b, const Resource& r) {
  Bytes header;
  putKey(header, r.type);
  putKey(header, r.name);
  pad4(header);
  put32(header, 0);       // data version
  put16(header, 0x1030);  // memory flags
  put16(header, r.language);
  put32(header, 0);  // version
  put32(header, 0);  // characteristics
  put32(b, static_cast<std::uint32_t>(r.data.size()));
  put32(b, static_cast<std::uint32_t>(header.size() + 8));
  b.insert(b.end(), header.begin(), header.end());
  b.insert(b.end(), r.data.begin(), r.data.end());
  pad4(b);
}

// The 32-byte empty entry every 32-bit .res image starts with.
inline Bytes emptyEntry() {
  Bytes b;
  putEntry(b, Resource{});
  b[20] = 0;  // the empty entry has no memory flags
  b[21] = 0;
  return b;
}

inline Bytes image(const std::vector<Resource>& resources) {
  Bytes b = emptyEntry();
  for (const Resource& r : resources) putEntry(b, r);
  return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace restest
