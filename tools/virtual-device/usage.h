// SPDX-License-Identifier: MIT
// The texts of --help and --version.
#pragma once

extern const char* const kHelp;
extern const char* const kVersion;
