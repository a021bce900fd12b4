// SPDX-License-Identifier: MIT
// The HID library over the bus, on Linux: the kernel32 file object behind a HID handle
// (ReadFile's report layout). HidD_* and HidP_GetCaps are in hidd.cpp.
#include <cstring>

#include "interface.h"

namespace hid {

namespace {

// One open of a HID interface, as kernel32 sees it.
class HidFile : public k32::FileObject, public Interface {
 public:
  using Interface::Interface;

  // Windows hands over one whole input report: the report ID first (0 for a device that
  // numbers no reports, whose bus form leaves the byte out), padded with zeros to the
  // device's input report length, into a buffer that must hold that length.
  BOOL Read(k32::IoRequest& io, void* buffer, DWORD size, DWORD* done) override {
    const ReportCaps* caps = ReadableCaps(buffer, size);
    if (!caps) return FALSE;
    const size_t length = caps->inputLength;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    if (caps->usesReportIds) {
      if (!GetNode().ReadReport(io, out, length, &got)) return FALSE;
    } else {
      if (!GetNode().ReadReport(io, out + 1, length - 1, &got)) return FALSE;
      out[0] = 0;
      ++got;
    }
    if (got < length) std::memset(out + got, 0, length - got);
    *done = static_cast<DWORD>(length);
    return TRUE;
  }

  void Cancel(k32::IoRequest& io) override { GetNode().Cancel(io); }
  void Close() override { GetNode().Close(); }
};

std::shared_ptr<k32::FileObject> OpenInterface(const k32::FileOpenRequest& request) {
  std::unique_ptr<Node> node = TheBus().Open(request.path);
  if (!node) return nullptr;
  return std::make_shared<HidFile>(std::move(node), request.path);
}

std::shared_ptr<HidFile> HidFileFromHandle(HANDLE handle) {
  std::shared_ptr<k32::FileObject> file = k32::FileFromHandle(handle);
  auto hidFile = std::dynamic_pointer_cast<HidFile>(file);
  if (!hidFile) SetLastError(ERROR_INVALID_HANDLE);
  return hidFile;
}

}  // namespace

std::shared_ptr<Interface> InterfaceOf(HANDLE handle) { return HidFileFromHandle(handle); }

void InstallFileNamespace() { k32::RegisterFileNamespace(TheBus().PathPrefix(), OpenInterface); }

}  // namespace hid
