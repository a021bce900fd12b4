// SPDX-License-Identifier: MIT
// The simulated HID bus: devices that tests, the demo and the benchmark describe, seen by
// the program through the same SetupDi*/HidD_*/HidP_*/CreateFileA/ReadFile calls as real
// hidraw devices. Link `vantrel_hid_sim` (instead of `vantrel_hid_hidraw`) to get it.
//
// Every function here may be called from any thread, also while the program reads.
//
//   hidsim::Reset();
//   hidsim::Device mouse = hidsim::AddDevice({.vendor = 0x046D, .product = 0xC077,
//                                             .descriptor = hidsim::BootMouseDescriptor()});
//   hidsim::Device ours = hidsim::AddDevice({.vendor = 0x2702, .product = 0x1980,
//                                            .descriptor = hidsim::VendorDescriptor(8),
//                                            .opens = {ERROR_SUCCESS, ERROR_ACCESS_DENIED}});
//   ours.QueueReport({1, 2, 3, 4, 5, 6, 7, 8});  // as sent: no report ID; ReadFile gives 0, 1..8
//   ... run the program's detection ...
//   EXPECT_EQ(hidsim::JournalLines(), (std::vector<std::string>{"snapshot 2", ...}));
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hidsim {

struct DeviceSpec {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint16_t version = 0;
  // The report descriptor, as the device hands it over (HidP_GetCaps derives the lengths
  // from it; a malformed one makes HidD_GetPreparsedData fail).
  std::vector<uint8_t> descriptor = {};
  // The device node's number: the path is "/dev/hidraw<minor>" and enumeration runs in
  // increasing minor order, as on hidraw. -1 takes the next number not used since Reset().
  int minor = -1;
  // The result of each CreateFileA on the device's path, in order: ERROR_SUCCESS opens it,
  // any other value fails the open with that error (ERROR_ACCESS_DENIED, ...). Opens past
  // the end of the list get `laterOpens`.
  std::vector<DWORD> opens = {};
  DWORD laterOpens = ERROR_SUCCESS;
};

// Fills one generated report of `length` bytes (the buffer is the caller's, no allocation);
// `sequence` counts the generated reports from 0. It runs on the reading thread with the
// device's lock held: it must be quick and must not call back into hidsim.
using Generator = std::function<void(uint64_t sequence, uint8_t* report, size_t length)>;

// A test's hold on one simulated device. Copies refer to the same device. After Remove() or
// Reset() the device is gone and the calls below do nothing (queries return 0 / empty).
class Device {
 public:
  Device() = default;

  std::string Path() const;  // "/dev/hidraw<minor>", what SetupDi lists and CreateFileA opens
  int Minor() const;

  // Input reports, in the form the bus delivers them (as hidraw does): when the device's
  // descriptor uses report IDs, the first byte is the report ID; otherwise the data alone.
  // Every ReadFile on any open handle of the device takes the next queued item; reports
  // longer than the input report length are cut, shorter ones padded with zeros.
  void QueueReport(std::vector<uint8_t> report);
  // The next read (in queue order) fails with `error` (e.g. ERROR_GEN_FAILURE).
  void QueueFailure(DWORD error);
  // Every read from now on fails at once with `error`; ERROR_SUCCESS ends that.
  void FailAllReads(DWORD error);

  // Reports produced instead of queued, once the queue is empty: each read gets a fresh report
  // of `length` bytes (bus form, as above) filled by `fill`. With an interval of 0 a report
  // is always ready (the benchmark: no sleeping, no allocation per read); otherwise a read
  // returns no sooner than `interval` after the previous one. An empty `fill` ends it.
  void Generate(Generator fill, size_t length, std::chrono::microseconds interval = {});

  // Unplugs the device: reads waiting and later reads fail at once with
  // ERROR_DEVICE_NOT_CONNECTED, further opens fail with ERROR_FILE_NOT_FOUND, and it is gone
  // from later enumerations. Handles already open stay valid until closed.
  void Remove();
  bool Present() const;

  // Handles the program holds open on the device now.
  int OpenCount() const;
  // Reads blocked on the device now (waiting for a report).
  int WaitingReads() const;
  // Blocks until at least `count` reads are blocked on the device; false after `timeout`.
  bool AwaitWaitingReads(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Reads that have returned a report.
  uint64_t ReportsRead() const;

  struct State;

 private:
  friend Device AddDevice(const DeviceSpec& desc);
  explicit Device(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Plugs in a device (present from the next SetupDiGetClassDevsA on).
Device AddDevice(const DeviceSpec& desc);

// Removes every device, empties the journal and starts minors from 0 again. Handles the
// program still holds behave as on a removed device. Call it at the start of every test.
void Reset();

// What the program did on the bus, in order.
struct JournalEntry {
  enum class Kind {
    Snapshot,     // SetupDiGetClassDevsA took the list of present interfaces; index = how many
    Enumerate,    // SetupDiEnumDeviceInterfaces(index) found `path` (empty: past the end)
    Open,         // CreateFileA(path) gave `result` (ERROR_SUCCESS or the error)
    Attributes,   // HidD_GetAttributes on a handle of `path`
    Descriptor,   // the report descriptor of `path` was read: once per open, at its first
                  // HidD_GetPreparsedData or ReadFile
    Close,        // the last handle of one open of `path` was closed
    Destroy,      // SetupDiDestroyDeviceInfoList let go of a snapshot of `index` interfaces
    FreePreparsed,  // HidD_FreePreparsedData gave back the preparsed data of `path`
  };
  Kind kind;
  uint32_t index = 0;
  std::string path;
  DWORD result = ERROR_SUCCESS;
};
std::vector<JournalEntry> Journal();
// The same as text, one line per entry:
//   "snapshot 3", "enumerate 0 /dev/hidraw0", "enumerate 3 end",
//   "open /dev/hidraw0 ok", "open /dev/hidraw1 error 5",
//   "attributes /dev/hidraw0", "descriptor /dev/hidraw0", "close /dev/hidraw0",
//   "destroy snapshot 3", "free preparsed /dev/hidraw0"
std::vector<std::string> JournalLines();
void ClearJournal();

// Report descriptors of common devices, for tests and the demo.
std::vector<uint8_t> BootMouseDescriptor();     // 3 buttons, X, Y: input report 3 bytes (+1)
std::vector<uint8_t> BootKeyboardDescriptor();  // input 8 bytes, LED output 1 byte (each +1)
// A vendor-defined device (usage page 0xFF00, usage 1) with one input report of
// `dataLength` data bytes, numbered `reportId` (0: the device uses no report IDs). Its
// InputReportByteLength is dataLength + 1 either way; with dataLength 0 it has no input
// report at all (length 0).
std::vector<uint8_t> VendorDescriptor(uint16_t dataLength, uint8_t reportId = 0);

}  // namespace hidsim
