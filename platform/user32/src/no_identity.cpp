// SPDX-License-Identifier: MIT
// For a program on the layer's windows that is not the application: no desktop entry, and
// the controls keep the names their templates give them.
#include <u32/program.h>

extern const u32::ProgramIdentity u32::kProgramIdentity{nullptr, nullptr, 0};
