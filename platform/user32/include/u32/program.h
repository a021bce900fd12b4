// SPDX-License-Identifier: MIT
// What the desktop needs to know about the program that the program's own code does not
// say: the desktop entry its windows belong to, names for controls whose template gives
// them no caption, and the lists whose new lines are read out.
//
// Every program on the layer's windows defines kProgramIdentity (the program in its Linux
// glue, VantrelLinux.cpp): the layer has no default, so a program that forgets it does not
// link. One with no identity of its own (a test of the layer, the benchmark) links
// vantrel_user32_no_identity, and gets no desktop entry and no extra names.
#pragma once

#include <cstddef>

namespace u32 {

struct AccessibleLabel {
  int controlId;
  const char* name;  // or null: the control keeps the name it has
  // A list box whose new lines a screen reader reads out while the focus is elsewhere, as
  // a status list's should be.
  bool announceNewLines = false;
};

struct ProgramIdentity {
  const char* desktopFileName;  // the desktop entry's base name, without ".desktop"; or null
  const AccessibleLabel* labels;
  std::size_t labelCount;
};

extern const ProgramIdentity kProgramIdentity;

}  // namespace u32
