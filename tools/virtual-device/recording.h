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
// The reader knows nothing of uhid, so a test can drive it without a kernel.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recording {

struct Event {
  int64_t micros = 0;  // the time of the E: line
  std::vector<uint8_t> data;
};

struct Device {
  int index = 0;  // its D: number; 0 in a recording of one device, which has no D: lines
  std::vector<uint8_t> descriptor;
  std::string name;
  std::string phys;
  bool hasIdentity = false;  // whether an I: line gave bus, vendor and product
  uint32_t bus = 0;
  uint32_t vendor = 0;
  uint32_t product = 0;
  std::vector<Event> events;
};

struct Recording {
  std::vector<Device> devices;  // in the order the recording first names them
  int64_t start = 0;            // the earliest E: time of any device: the recording's zero
};

struct Error {
  int line = 0;  // 1-based; 0 when the fault is in no single line
  std::string message;
};

// The largest descriptor and report the kernel's uhid driver takes.
constexpr size_t kMaxDescriptor = 4096;
constexpr size_t kMaxReport = 4096;

// Reads a whole recording. On a line it cannot read, or an R: or E: whose length is not the
// number of its bytes, it gives nullopt and says where in `error`.
std::optional<Recording> Parse(std::istream& in, Error& error);

// The device to replay: the one of D: number `index`, or the first one the recording names.
// nullptr, with the reason in `error`, when there is no such device or it has no R: line.
const Device* Choose(const Recording& recording, std::optional<int> index, Error& error);

// When each report of `events` goes out, in microseconds after the replay starts. Without
// `rate` at its time in the recording, counted from `start`, so that a device of several
// keeps its place among the others (a time earlier than the one before is no gap); with it,
// `rate` reports a second from the first, or all at once for 0.
std::vector<int64_t> Schedule(const std::vector<Event>& events, std::optional<double> rate, int64_t start);

// The clock of a replay: it runs only while the device's node is open, as a USB device's
// interrupt endpoint is polled only then, so no report goes out that no reader could get.
// Times are microseconds of any monotonic clock.
class Playback {
 public:
  explicit Playback(std::vector<int64_t> schedule) : schedule_(std::move(schedule)) {}

  void SetOpen(bool open, int64_t now);
  // How long until the next report is due: 0 when it is, -1 while the clock stands or when
  // no report is left.
  int64_t Wait(int64_t now) const;
  // The report that is due, if one is; the next call gives the one after it.
  std::optional<size_t> TakeDue(int64_t now);
  bool Finished() const { return next_ == schedule_.size(); }

 private:
  int64_t Position(int64_t now) const { return played_ + (open_ ? now - openedAt_ : 0); }

  std::vector<int64_t> schedule_;
  size_t next_ = 0;
  bool open_ = false;
  int64_t openedAt_ = 0;
  int64_t played_ = 0;  // clock time gone by in earlier opens
};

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
