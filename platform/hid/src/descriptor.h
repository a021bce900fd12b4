// SPDX-License-Identifier: MIT
// The report-descriptor parser behind HidD_GetPreparsedData and HidP_GetCaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace hid {

struct ReportCaps {
  // Of the first top-level collection.
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  // The longest report of each kind in bytes, plus the report-ID byte (counted also when the
  // device numbers no reports); 0 when the device has no report of that kind.
  uint16_t inputLength = 0;
  uint16_t outputLength = 0;
  uint16_t featureLength = 0;
  uint16_t collections = 0;
  bool usesReportIds = false;
};

// Nothing for a descriptor that cannot be trusted: a truncated item, unbalanced collections
// or push/pop, a report ID of 0 or above 255, a report longer than 65534 bytes, a global
// stack deeper than the parser keeps, or no collection at all. Never reads past data+size.
std::optional<ReportCaps> ParseReportDescriptor(const uint8_t* data, size_t size);

}  // namespace hid
