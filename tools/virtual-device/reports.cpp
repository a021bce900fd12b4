// SPDX-License-Identifier: MIT
#include "reports.h"

#include <cstring>

namespace recording {
namespace {

// A record: the time (8 bytes), the length (2 bytes), the bytes.
constexpr size_t kHead = sizeof(int64_t) + sizeof(uint16_t);

}  // namespace

void Reports::Add(int64_t micros, std::span<const uint8_t> data) {
  const size_t size = kHead + data.size();
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < size) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlock);
  }
  std::vector<uint8_t>& b = blocks_.back();
  const size_t at = b.size();
  b.resize(at + size);
  const auto length = static_cast<uint16_t>(data.size());
  std::memcpy(b.data() + at, &micros, sizeof micros);
  std::memcpy(b.data() + at + sizeof micros, &length, sizeof length);
  if (!data.empty()) std::memcpy(b.data() + at + kHead, data.data(), data.size());
  ++count_;
}

Report Reports::Cursor::Peek() const {
  size_t block = block_, offset = offset_;
  if (offset == reports_->blocks_[block].size()) {
    ++block;
    offset = 0;
  }
  const uint8_t* p = reports_->blocks_[block].data() + offset;
  Report r;
  uint16_t length;
  std::memcpy(&r.micros, p, sizeof r.micros);
  std::memcpy(&length, p + sizeof r.micros, sizeof length);
  r.data = std::span<const uint8_t>(p + kHead, length);
  return r;
}

Report Reports::Cursor::Next() {
  if (offset_ == reports_->blocks_[block_].size()) {
    ++block_;
    offset_ = 0;
  }
  Report r = Peek();
  offset_ += kHead + r.data.size();
  ++taken_;
  return r;
}

}  // namespace recording
