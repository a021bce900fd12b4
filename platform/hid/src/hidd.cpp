// SPDX-License-Identifier: MIT
// The HID library's calls on an open interface: HidD_* and HidP_GetCaps, the same for every
// file layer (interface.h).
#include <hidpi.h>
#include <hidsdi.h>

#include <mutex>
#include <string>
#include <unordered_set>

#include "interface.h"

namespace hid {
namespace {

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
}  // namespace hid

using namespace hid;

void NTAPI HidD_GetHidGuid(LPGUID HidGuid) {
  if (HidGuid == nullptr) return;
  *HidGuid = GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

BOOLEAN NTAPI HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes) {
  if (Attributes == nullptr || Attributes->Size != sizeof(HIDD_ATTRIBUTES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Interface> open = InterfaceOf(HidDeviceObject);
  if (!open) return FALSE;
  hid::Attributes attributes;
  if (!open->GetNode().GetAttributes(attributes)) return FALSE;
  Attributes->VendorID = attributes.vendor;
  Attributes->ProductID = attributes.product;
  Attributes->VersionNumber = attributes.version;
  return TRUE;
}

BOOLEAN NTAPI HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData) {
  if (PreparsedData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Interface> open = InterfaceOf(HidDeviceObject);
  if (!open) return FALSE;
  const std::optional<ReportCaps>& caps = open->Caps();
  if (!caps) {
    SetLastError(open->DescriptorError());
    return FALSE;
  }
  auto* data = new Preparsed{*caps, open->Path()};
  {
    PreparsedRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.live.insert(data);
  }
  *PreparsedData = reinterpret_cast<PHIDP_PREPARSED_DATA>(data);
  return TRUE;
}

BOOLEAN NTAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData) {
  auto* data = reinterpret_cast<const Preparsed*>(PreparsedData);
  {
    PreparsedRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (registry.live.erase(data) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  if (BusObserver* o = TheBus().Observer()) o->PreparsedFreed(data->path);
  delete data;
  return TRUE;
}

NTSTATUS NTAPI HidP_GetCaps(PHIDP_PREPARSED_DATA PreparsedData, PHIDP_CAPS Capabilities) {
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
