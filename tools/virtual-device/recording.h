// SPDX-License-Identifier: MIT
// Recordings in the text format hid-recorder (hid-tools) writes, read for --replay:
//
//   # a comment (hid-recorder decodes the descriptor and each report in them)
//   D: 0                          the device the lines below are about, when several were recorded
//   R: 3 05 01 c0                 the report descriptor: its length, then its bytes in hex
//   N: Some Mouse                 the name
//   P: usb-0000:00:14.0-1/input0  the physical path
//   I: 3 046d c077                bus, vendor and product, in hex
//   E: 000000.250000 2 01 ff      a report: seconds.microseconds, its length, its bytes in hex
//
// A recording is outside input (people swap them in bug reports): the reader reads each
// line with a bound (LineReader), in time and memory that grow with the file and no faster,
// keeps the reports of the one device it replays only, and quotes a bad word only as a
// short excerpt. It knows nothing of uhid, so a test can drive it without a kernel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "line_reader.h"
#include "reports.h"

namespace recording {

struct Device {
  int index = 0;  // its D: number; 0 in a recording of one device, which has no D: lines
  std::vector<uint8_t> descriptor;
  std::string name;
  std::string phys;
  bool hasIdentity = false;  // whether an I: line gave bus, vendor and product
  uint32_t bus = 0;
  uint32_t vendor = 0;
  uint32_t product = 0;
};

struct Recording {
  Device device;    // the device to replay
  Reports reports;  // its reports
  int64_t start = 0;  // the earliest E: time of any device: the recording's zero
};

struct Error {
  uint64_t line = 0;  // 1-based; 0 when the fault is in no single line
  std::string message;
};

// The largest descriptor and report the kernel's uhid driver takes.
constexpr size_t kMaxDescriptor = 4096;
constexpr size_t kMaxReport = Reports::kMaxRecord;
// The largest D: number.
constexpr int kMaxDeviceIndex = 1'000'000;

// Reads a whole recording and keeps of it the device to replay: the one of D: number
// `index`, or the first one the recording names. On a line it cannot read (an R: or E:
// whose length is not the number of its bytes among them), on a read error, or when there
// is no such device or it has no R: line, it gives nullopt and says why (and where) in
// `error`.
std::optional<Recording> Read(ByteSource& in, std::optional<int> index, Error& error);

struct Identity {
  uint32_t bus;
  uint32_t vendor;
  uint32_t product;
};

// The identity the replayed device gets: the recording's I:, with the vendor and the product
// given on the command line in its place. Without an I: line a USB device with the given
// identifiers, or Vantrel's.
Identity IdentityOf(const Device& device, std::optional<uint32_t> vendor, std::optional<uint32_t> product);

}  // namespace recording
