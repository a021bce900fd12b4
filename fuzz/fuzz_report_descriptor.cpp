// SPDX-License-Identifier: MIT
// libFuzzer entry for the report-descriptor parser. The same function also runs over the
// seed corpus as an ordinary test (tests/hid/corpus_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Parsing from an exact-sized copy lets AddressSanitizer catch any read past the end.
  std::vector<uint8_t> exact(data, data + size);
  const std::optional<hid::ReportCaps> caps = hid::ParseReportDescriptor(exact.data(), exact.size());
  if (!caps) return 0;
  // A parsed device has a top-level collection, and parsing is repeatable.
  if (caps->collections == 0) std::abort();
  const std::optional<hid::ReportCaps> again = hid::ParseReportDescriptor(exact.data(), exact.size());
  if (!again || again->inputLength != caps->inputLength || again->outputLength != caps->outputLength ||
      again->featureLength != caps->featureLength || again->usage != caps->usage ||
      again->usagePage != caps->usagePage)
    std::abort();
  return 0;
}
