// SPDX-License-Identifier: MIT
// The SDK's hidpi.h, declared with C linkage (see hidsdi.h here). The SDK's copy needs the
// usage types and NTSTATUS that its hidsdi.h declares first, so it comes in through that one.
// Windows builds only.
#pragma once
#include <hidsdi.h>
