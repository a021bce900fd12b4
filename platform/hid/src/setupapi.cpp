// SPDX-License-Identifier: MIT
// SetupAPI's device-information sets, reduced to what lists HID interfaces: a set is a
// snapshot of the interface paths present when it was made.
#include <hidsdi.h>
#include <setupapi.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "bus.h"

namespace hid {

namespace {

GUID HidGuid() {
  GUID guid;
  HidD_GetHidGuid(&guid);
  return guid;
}

struct InterfaceSet {
  std::vector<std::string> paths;
};

// Set values are counted up and never given out twice, like kernel handles, so a destroyed
// set stays invalid.
class SetTable {
 public:
  HDEVINFO Insert(std::shared_ptr<InterfaceSet> set) {
    std::lock_guard lock(mutex_);
    const uintptr_t value = next_;
    next_ += 8;
    sets_.emplace(value, std::move(set));
    return reinterpret_cast<HDEVINFO>(value);
  }
  std::shared_ptr<InterfaceSet> Find(HDEVINFO handle) {
    std::lock_guard lock(mutex_);
    auto it = sets_.find(reinterpret_cast<uintptr_t>(handle));
    return it == sets_.end() ? nullptr : it->second;
  }
  std::shared_ptr<InterfaceSet> Erase(HDEVINFO handle) {
    std::lock_guard lock(mutex_);
    auto it = sets_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == sets_.end()) return nullptr;
    std::shared_ptr<InterfaceSet> set = std::move(it->second);
    sets_.erase(it);
    return set;
  }

 private:
  std::mutex mutex_;
  uintptr_t next_ = 0x51000;
  std::unordered_map<uintptr_t, std::shared_ptr<InterfaceSet>> sets_;
};

SetTable& Sets() {
  static SetTable* table = new SetTable;
  return *table;
}

std::shared_ptr<InterfaceSet> FindSet(HDEVINFO handle) {
  std::shared_ptr<InterfaceSet> set = Sets().Find(handle);
  if (!set) SetLastError(ERROR_INVALID_HANDLE);
  return set;
}

}  // namespace

}  // namespace hid

using namespace hid;

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR, HWND, DWORD Flags) {
  if (ClassGuid == nullptr && !(Flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto set = std::make_shared<InterfaceSet>();
  // Interfaces of the HID class, and only when interfaces are asked for: read as a setup
  // class, the HID interface GUID names no devices. Every interface the bus knows is present.
  const bool hid = (Flags & DIGCF_DEVICEINTERFACE) && ((Flags & DIGCF_ALLCLASSES) || *ClassGuid == HidGuid());
  if (hid) set->paths = TheBus().List();
  SetLastError(ERROR_SUCCESS);
  return Sets().Insert(std::move(set));
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  std::shared_ptr<InterfaceSet> set = FindSet(DeviceInfoSet);
  if (!set) return FALSE;
  if (InterfaceClassGuid == nullptr || DeviceInterfaceData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // Our sets hold no device elements, so one named by the caller cannot be in it.
  if (DeviceInfoData != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool hid = *InterfaceClassGuid == HidGuid();
  if (!hid || MemberIndex >= set->paths.size()) {
    if (BusObserver* o = TheBus().Observer()) o->Enumerated(MemberIndex, nullptr);
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  if (BusObserver* o = TheBus().Observer()) o->Enumerated(MemberIndex, &set->paths[MemberIndex]);
  DeviceInterfaceData->InterfaceClassGuid = *InterfaceClassGuid;
  DeviceInterfaceData->Flags = SPINT_ACTIVE;
  DeviceInterfaceData->Reserved = static_cast<ULONG_PTR>(MemberIndex) + 1;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  std::shared_ptr<InterfaceSet> set = FindSet(DeviceInfoSet);
  if (!set) return FALSE;
  if (DeviceInterfaceData == nullptr || DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  const ULONG_PTR member = DeviceInterfaceData->Reserved;
  if (member == 0 || member > set->paths.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The record passes only with its own fixed size in cbSize; a record, if any, must be at
  // least that large, and no record goes only with a size of 0.
  if (DeviceInterfaceDetailData != nullptr) {
    if (DeviceInterfaceDetailDataSize < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
        DeviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
  } else if (DeviceInterfaceDetailDataSize != 0) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (DeviceInfoData != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string& path = set->paths[member - 1];
  const DWORD required =
      static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
  if (RequiredSize) *RequiredSize = required;
  if (DeviceInterfaceDetailData == nullptr || DeviceInterfaceDetailDataSize < required) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Through the record's start: DevicePath is declared with one element but owns the rest of
  // the allocation.
  char* devicePath =
      reinterpret_cast<char*>(DeviceInterfaceDetailData) + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  std::memcpy(devicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  std::shared_ptr<InterfaceSet> set = Sets().Erase(DeviceInfoSet);
  if (!set) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (BusObserver* o = TheBus().Observer()) o->SnapshotDestroyed(static_cast<uint32_t>(set->paths.size()));
  return TRUE;
}
