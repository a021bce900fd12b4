// SPDX-License-Identifier: MIT
// The HID library over the bus: the file object behind a HID handle (ReadFile's report
// layout), HidD_* and HidP_GetCaps.
#include <hidpi.h>
#include <hidsdi.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "bus.h"
#include "descriptor.h"

namespace hid {

namespace {

// One open of a HID interface, as kernel32 sees it.
class HidFile : public k32::FileObject {
 public:
  HidFile(std::unique_ptr<Node> node, std::string path) : node_(std::move(node)), path_(std::move(path)) {}

  Node& GetNode() { return *node_; }
  const std::string& Path() const { return path_; }

  // The descriptor is read on first need (attributes alone never read it, as a search
  // through other people's devices would otherwise do for each of them).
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
  DWORD DescriptorError() const { return descriptorError_; }

  // Windows hands over one whole input report: the report ID first (0 for a device that
  // numbers no reports, whose bus form leaves the byte out), padded with zeros to the
  // device's input report length, into a buffer that must hold that length.
  BOOL Read(k32::IoRequest& io, void* buffer, DWORD size, DWORD* done) override {
    const std::optional<ReportCaps>& caps = Caps();
    if (!caps) {
      SetLastError(descriptorError_ ? descriptorError_ : ERROR_INVALID_DATA);
      return FALSE;
    }
    const size_t length = caps->inputLength;
    if (length == 0) {
      SetLastError(ERROR_INVALID_FUNCTION);  // the device has no input reports
      return FALSE;
    }
    if (buffer == nullptr || size < length) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    if (caps->usesReportIds) {
      if (!node_->ReadReport(io, out, length, &got)) return FALSE;
    } else {
      if (!node_->ReadReport(io, out + 1, length - 1, &got)) return FALSE;
      out[0] = 0;
      ++got;
    }
    if (got < length) std::memset(out + got, 0, length - got);
    *done = static_cast<DWORD>(length);
    return TRUE;
  }

  void Cancel(k32::IoRequest& io) override { node_->Cancel(io); }
  void Close() override { node_->Close(); }

 private:
  const std::unique_ptr<Node> node_;
  const std::string path_;
  std::once_flag parsed_;
  std::optional<ReportCaps> caps_;
  DWORD descriptorError_ = 0;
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

// Preparsed data handed out and not yet freed; the pointers are checked against it, so a
// stale or foreign pointer is refused instead of being read.
struct Preparsed {
  ReportCaps caps;
  std::string path;  // of the interface it describes
};

struct PreparsedRegistry {
  std::mutex mutex;
  std::unordered_set<const Preparsed*> live;
};

PreparsedRegistry& Registry() {
  static PreparsedRegistry* registry = new PreparsedRegistry;  // may outlive static destruction
  return *registry;
}

}  // namespace

void InstallFileNamespace() { k32::RegisterFileNamespace(TheBus().PathPrefix(), OpenInterface); }

}  // namespace hid

using namespace hid;

void HidD_GetHidGuid(LPGUID HidGuid) {
  if (HidGuid == nullptr) return;
  *HidGuid = GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
  if (Attributes == nullptr || Attributes->Size != sizeof(HIDD_ATTRIBUTES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<HidFile> file = HidFileFromHandle(HidDeviceObject);
  if (!file) return FALSE;
  hid::Attributes attributes;
  if (!file->GetNode().GetAttributes(attributes)) return FALSE;
  Attributes->VendorID = attributes.vendor;
  Attributes->ProductID = attributes.product;
  Attributes->VersionNumber = attributes.version;
  return TRUE;
}

BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
  if (PreparsedData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<HidFile> file = HidFileFromHandle(HidDeviceObject);
  if (!file) return FALSE;
  const std::optional<ReportCaps>& caps = file->Caps();
  if (!caps) {
    SetLastError(file->DescriptorError() ? file->DescriptorError() : ERROR_INVALID_DATA);
    return FALSE;
  }
  auto* data = new Preparsed{*caps, file->Path()};
  {
    PreparsedRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.live.insert(data);
  }
  *PreparsedData = reinterpret_cast<PHIDP_PREPARSED_DATA>(data);
  return TRUE;
}

BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
  auto* data = reinterpret_cast<const Preparsed*>(PreparsedData);
  {
    PreparsedRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (registry.live.erase(data) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  TheBus().NotePreparsedFreed(data->path);
  delete data;
  return TRUE;
}

NTSTATUS HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
  auto* data = reinterpret_cast<const Preparsed*>(PreparsedData);
  PreparsedRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  if (Capabilities == nullptr || registry.live.count(data) == 0) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  *Capabilities = HIDP_CAPS{};
  Capabilities->Usage = data->caps.usage;
  Capabilities->UsagePage = data->caps.usagePage;
  Capabilities->InputReportByteLength = data->caps.inputLength;
  Capabilities->OutputReportByteLength = data->caps.outputLength;
  Capabilities->FeatureReportByteLength = data->caps.featureLength;
  Capabilities->NumberLinkCollectionNodes = data->caps.collections;
  return HIDP_STATUS_SUCCESS;
}
