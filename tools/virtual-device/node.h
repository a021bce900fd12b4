// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The /dev/hidrawN node of the device made with `phys`, once it can be opened; empty until
// then.
std::string FindNode(const std::string& phys);
