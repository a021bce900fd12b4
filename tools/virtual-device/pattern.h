// SPDX-License-Identifier: MIT
// The reports the timer, flood and standard-input modes make up, as --pattern says.
#pragma once

#include <cstdint>
#include <vector>

#include "options.h"

class Pattern {
 public:
  explicit Pattern(const Options& o) : o_(o) {}
  // Report number `n` (counted from 0) of the pattern, with the report ID when there is one.
  std::vector<uint8_t> Report(unsigned long long n) const;
  // These data bytes, with the report ID when there is one.
  std::vector<uint8_t> WithId(std::vector<uint8_t> data) const;

 private:
  const Options& o_;
};
