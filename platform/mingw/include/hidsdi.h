// SPDX-License-Identifier: MIT
// The SDK's hidsdi.h, declared with C linkage: mingw-w64 10's copy leaves C++ callers with
// mangled names that hid.dll does not export. Windows builds only.
#pragma once
#include <windows.h>  // the SDK's HID headers take its types as given
extern "C" {
#include_next <hidsdi.h>
}
