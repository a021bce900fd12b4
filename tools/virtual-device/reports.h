// SPDX-License-Identifier: MIT
// The reports of a recording's device, packed one after another: its time, its length and
// its bytes, about half the size of the E: line each comes from. A replay reads them once,
// in order, so they need no index and no object of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace recording {

struct Report {
  int64_t micros = 0;  // the time of its E: line
  std::span<const uint8_t> data;
};

class Reports {
 public:
  // `data` holds at most kMaxRecord bytes (the largest report uhid takes).
  static constexpr size_t kMaxRecord = 4096;
  void Add(int64_t micros, std::span<const uint8_t> data);
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Reads the reports in the order they were added; valid while the Reports live and take
  // no more reports.
  class Cursor {
   public:
    explicit Cursor(const Reports& reports) : reports_(&reports) {}
    bool AtEnd() const { return taken_ == reports_->count_; }
    Report Peek() const;
    Report Next();
    size_t taken() const { return taken_; }

   private:
    const Reports* reports_;
    size_t block_ = 0;
    size_t offset_ = 0;
    size_t taken_ = 0;
  };
  Cursor begin() const { return Cursor(*this); }

 private:
  // Blocks of a fixed size, so that growing never copies what is stored (and never needs
  // twice the memory for a moment); a record never spans two blocks.
  static constexpr size_t kBlock = 1 << 20;
  std::vector<std::vector<uint8_t>> blocks_;
  size_t count_ = 0;
};

}  // namespace recording
