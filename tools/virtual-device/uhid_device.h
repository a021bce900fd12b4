// SPDX-License-Identifier: MIT
// The device itself: one uhid device, made on /dev/uhid and removed with it.
#pragma once

#include <linux/uhid.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// What the kernel is told of the device.
struct DeviceSpec {
  uint16_t bus = 0;
  uint32_t vendor = 0;
  uint32_t product = 0;
  uint32_t version = 0;
  std::string name;
  std::string phys;  // ours alone, by which the node is found
  std::vector<uint8_t> descriptor;
};

class UhidDevice {
 public:
  explicit UhidDevice(int fd) : fd_(fd) {}
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;
  // Removes the device, if it was made, and closes /dev/uhid.
  ~UhidDevice();

  int fd() const { return fd_; }
  bool Create(const DeviceSpec& desc);
  bool SendInput(std::span<const uint8_t> data);
  // Answers the kernel's requests, so that no reader of the node waits for a reply that
  // never comes (a GET_REPORT waits several seconds in the kernel otherwise): an input
  // request for report `reportId` with `lastInput`, when there is one, and anything else
  // with an error.
  void Answer(const uhid_event& request, const std::vector<uint8_t>* lastInput, unsigned reportId);

 private:
  bool Write(const uhid_event& ev);

  int fd_;
  bool created_ = false;
};
