// SPDX-License-Identifier: MIT
// The HID bus under SetupAPI and the HID library: what differs between real hidraw devices
// and the simulated bus. The core (vantrel_hid) calls TheBus(); exactly one backend library
// (vantrel_hid_hidraw or vantrel_hid_sim) defines it.
#pragma once

#include <windows.h>

#ifndef _WIN32
#include <k32/layer.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hid {

// The call a read on the bus serves, and whether it has been cancelled.
#ifdef _WIN32
// In a Windows program the system's kernel32 owns the files: the simulated bus's own file
// service (winsim.cpp) marks the request cancelled, then wakes the read through Node::Cancel.
class IoRequest {
 public:
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  void Cancel() noexcept { cancelled_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> cancelled_{false};
};
#else
// On Linux, our kernel32's: it marks a ReadFile cancelled for CancelIoEx, CancelSynchronousIo
// and the last close, and wakes it through FileObject::Cancel.
using IoRequest = k32::IoRequest;
#endif

struct Attributes {
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint16_t version = 0;
};

// One open of a device node. Every call reports failure as false after SetLastError.
class Node {
 public:
  virtual ~Node() = default;

  virtual bool GetAttributes(Attributes& out) = 0;
  virtual bool GetReportDescriptor(std::vector<uint8_t>& out) = 0;

  // Blocks until one input report arrives and puts it into buffer in the bus's form: the
  // report ID first when the device numbers its reports, the data alone when not (as hidraw
  // delivers it), cut to `capacity`. Fails with ERROR_OPERATION_ABORTED once io is cancelled
  // and with ERROR_DEVICE_NOT_CONNECTED, at once, when the device has gone.
  virtual bool ReadReport(IoRequest& io, uint8_t* buffer, size_t capacity, size_t* length) = 0;
  // Wakes the ReadReport carrying io; never blocks.
  virtual void Cancel(IoRequest& io) = 0;
  // The program has closed its last handle on this open.
  virtual void Close() = 0;
};

// Told what the program does with what the bus gave it, for a bus that keeps a record of
// that (the simulated bus's journal, which tests read).
class BusObserver {
 public:
  virtual ~BusObserver() = default;

  // The program enumerated member `index` of a snapshot (path null: past the end).
  virtual void Enumerated(uint32_t index, const std::string* path) = 0;
  // The program destroyed a snapshot of `count` interfaces, or freed the preparsed data it
  // got for `path`: what it must give back.
  virtual void SnapshotDestroyed(uint32_t count) = 0;
  virtual void PreparsedFreed(const std::string& path) = 0;
};

class Bus {
 public:
  virtual ~Bus() = default;

  // Every interface path begins with this; CreateFileA hands such paths to the HID library.
  virtual const char* PathPrefix() const = 0;
  // The HID interfaces present now, in the bus's stable order.
  virtual std::vector<std::string> List() = 0;
  // nullptr after SetLastError (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...).
  virtual std::unique_ptr<Node> Open(const char* path) = 0;

  // The bus's observer, or nullptr: a real bus records nothing.
  BusObserver* Observer() const { return observer_; }

 protected:
  // From the constructor of a bus that records its use.
  void SetObserver(BusObserver* observer) { observer_ = observer; }

 private:
  BusObserver* observer_ = nullptr;
};

Bus& TheBus();

// Makes CreateFileA send the bus's paths to the HID library. Each backend calls it while the
// program starts, so a path opens even before any SetupDi call.
void InstallFileNamespace();

}  // namespace hid
