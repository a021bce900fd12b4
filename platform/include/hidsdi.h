// SPDX-License-Identifier: MIT
// Vantrel platform layer: the HID user-mode library's calls on an open HID device (our own
// declarations). Implemented by platform/hid.
#pragma once

#include <windows.h>

#include <hidpi.h>

// Size must be sizeof(HIDD_ATTRIBUTES) (12).
struct HIDD_ATTRIBUTES {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
};
typedef HIDD_ATTRIBUTES* PHIDD_ATTRIBUTES;

// The HID device-interface class, {4D1E55B2-F16F-11CF-88CB-001111000030}.
void HidD_GetHidGuid(LPGUID HidGuid);
BOOLEAN HidD_GetAttributes(HANDLE HidDeviceObject, PHIDD_ATTRIBUTES Attributes);
// The data lives until HidD_FreePreparsedData; a device whose report descriptor cannot be
// parsed has none (FALSE, ERROR_INVALID_DATA).
BOOLEAN HidD_GetPreparsedData(HANDLE HidDeviceObject, PHIDP_PREPARSED_DATA* PreparsedData);
BOOLEAN HidD_FreePreparsedData(PHIDP_PREPARSED_DATA PreparsedData);
