// SPDX-License-Identifier: MIT
// One open of a HID interface, as the HID library (hidd.cpp) sees it, whichever file layer
// serves the handle: the kernel32 file object on Linux (hid.cpp), a named pipe of the
// simulated bus in a Windows program (winsim.cpp).
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus.h"
#include "descriptor.h"

namespace hid {

class Interface {
 public:
  Interface(std::unique_ptr<Node> node, std::string path) : node_(std::move(node)), path_(std::move(path)) {}
  virtual ~Interface() = default;

  Node& GetNode() { return *node_; }
  const std::string& Path() const { return path_; }

  // The descriptor is read on first need, once per open (attributes alone never read it, as
  // a search through other people's devices would otherwise do for each of them).
  const std::optional<ReportCaps>& Caps() {
    std::call_once(parsed_, [this] {
      std::vector<uint8_t> descriptor;
      if (node_->GetReportDescriptor(descriptor))
        caps_ = ParseReportDescriptor(descriptor.data(), descriptor.size());
      else
        descriptorError_ = GetLastError();
    });
    return caps_;
  }
  // Why Caps() has none: what the bus said, or ERROR_INVALID_DATA for a descriptor it gave
  // that makes no sense.
  DWORD DescriptorError() const { return descriptorError_ ? descriptorError_ : ERROR_INVALID_DATA; }

  // The capabilities for a read of one input report into `buffer` of `size` bytes, or null
  // with the error set: the descriptor unusable, no input reports, or a buffer that cannot
  // hold one (Windows takes nothing less than the whole report).
  const ReportCaps* ReadableCaps(const void* buffer, DWORD size) {
    const std::optional<ReportCaps>& caps = Caps();
    if (!caps) {
      SetLastError(DescriptorError());
      return nullptr;
    }
    if (caps->inputLength == 0) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return nullptr;
    }
    if (buffer == nullptr || size < caps->inputLength) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return nullptr;
    }
    return &*caps;
  }

 private:
  const std::unique_ptr<Node> node_;
  const std::string path_;
  std::once_flag parsed_;
  std::optional<ReportCaps> caps_;
  DWORD descriptorError_ = 0;
};

// The open behind a handle, from the file layer linked in; null, with ERROR_INVALID_HANDLE
// set, for any handle that is not an open HID interface.
std::shared_ptr<Interface> InterfaceOf(HANDLE handle);

}  // namespace hid
