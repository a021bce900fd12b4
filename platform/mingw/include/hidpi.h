// SPDX-License-Identifier: MIT
// The SDK's hidpi.h, declared with C linkage (see hidsdi.h here). Windows builds only.
#pragma once
extern "C" {
#include_next <hidpi.h>
}
