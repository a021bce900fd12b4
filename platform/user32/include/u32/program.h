// SPDX-License-Identifier: MIT
// What the desktop needs to know about the program that the program's own code does not
// say: the desktop entry its windows belong to, and names for controls whose template
// gives them no caption. Each executable states it at link time (vantrel_program_identity
// in CMake); a program that states nothing gets no desktop entry and no extra names.
#pragma once

#include <cstddef>

namespace u32 {

struct AccessibleLabel {
  int controlId;
  const char* name;
};

struct ProgramIdentity {
  const char* desktopFileName;  // the desktop entry's base name, without ".desktop"; or null
  const AccessibleLabel* labels;
  std::size_t labelCount;
};

extern const ProgramIdentity kProgramIdentity;

}  // namespace u32
