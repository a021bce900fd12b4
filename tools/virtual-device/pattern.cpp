// SPDX-License-Identifier: MIT
#include "pattern.h"

std::vector<uint8_t> Pattern::Report(unsigned long long n) const {
  std::vector<uint8_t> data(o_.length);
  for (unsigned i = 0; i < o_.length; ++i) {
    switch (o_.pattern) {
      case Options::Pattern::Counter: data[i] = static_cast<uint8_t>(n); break;
      // The sum wraps at 256: n = 254 with length 4 gives fe ff 00 01.
      case Options::Pattern::Ramp: data[i] = static_cast<uint8_t>(n + i); break;
      // Bytes past the length are dropped and missing ones are zero: aa bb with length 4 gives aa
      // bb 00 00.
      case Options::Pattern::Bytes: data[i] = i < o_.patternBytes.size() ? o_.patternBytes[i] : 0; break;
    }
  }
  return WithId(std::move(data));
}

std::vector<uint8_t> Pattern::WithId(std::vector<uint8_t> data) const {
  if (o_.reportId) data.insert(data.begin(), static_cast<uint8_t>(o_.reportId));
  return data;
}
