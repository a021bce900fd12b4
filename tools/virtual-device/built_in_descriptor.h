// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

// A vendor-defined application collection with one input report of `length` bytes (numbered
// `reportId`, or unnumbered for 0), so that no kernel driver but hid-generic claims it and no
// input device is made of it.
std::vector<uint8_t> BuiltInDescriptor(unsigned length, unsigned reportId);
