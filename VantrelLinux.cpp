// SPDX-License-Identifier: MIT
// What the Linux platform layer needs to know of this program that its MFC code does not
// say: names for the two lists, which the dialog template leaves without a caption, and
// which of them has its new lines read out; the desktop entry its windows belong to; and
// the device, and what the user is told on standard error when a search does not find it.
// Linux only: the Windows build never compiles this file.
//
// Each program compiles it itself with VANTREL_DESKTOP_ENTRY, the entry's base name without
// ".desktop", defined or not (vantrel_program_glue in cmake/VantrelApp.cmake).
#include "StdAfx.h"

#include "resource.h"

#include "VantrelDlg.h"

#include <hidraw/device_hints.h>
#include <u32/program.h>

#include <cstdio>
#include <iterator>

#ifndef VANTREL_DESKTOP_ENTRY
#define VANTREL_DESKTOP_ENTRY nullptr
#endif

namespace {

// A screen reader reads out each new status line, so that BEGIN's outcome is heard while the
// focus stays on BEGIN.
constexpr u32::AccessibleLabel kLabels[] = {{IDC_LIST_STATUS, "Status", true}, {IDC_LIST_REPORT, "Report"}};

// The status list can only say "Device not detected"; standard error says why, once per run
// for each cause, and where the installed manual tells what to do about it.
void TellNoAccess(const char* path) {
  std::fprintf(stderr, "vantrel: the device is at %s, but you may not open it; see \"DEVICE ACCESS\" in vantrel(1).\n",
               path);
}

void TellAbsent() {
  std::fprintf(stderr, "vantrel: no HID device %04x:%04x is present; see \"DEVICE NOT DETECTED\" in vantrel(1).\n",
               DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
}

}  // namespace

extern const u32::ProgramIdentity u32::kProgramIdentity{VANTREL_DESKTOP_ENTRY, kLabels, std::size(kLabels)};
extern const hidraw::DeviceHints hidraw::kDeviceHints{DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID, TellNoAccess, TellAbsent};
