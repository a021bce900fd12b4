// SPDX-License-Identifier: MIT
// Running the whole program, as its entry starts it, on the simulated bus, and acting on
// its dialog from another thread through the Win32 API alone: commands and keys are
// posted to it as a user's clicks and key presses reach it, its lists are read with
// LB_GETTEXT, and what its lists were told is logged as it happens, so that the lines are
// still known once the dialog has gone.
#pragma once

#include <windows.h>

#include <hidsim/hidsim.h>

#include "dialog_support.h"
// Last: it brings in the framework, whose part of dialog_support.h is not for these tests.
#include "device_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace program {

// What the lists were told, in order, since the program started: every line the status
// list got (it is never emptied), the report list as it is now, and how many handles were
// open on the watched device when "Terminated reading" arrived (one entry per arrival).
struct Log {
  Strings status;
  Strings report;
  std::vector<int> openAtTermination;
};
Log Snapshot();

// The device whose open handles are noted at "Terminated reading".
void Watch(const hidsim::Device& device);

// The dialog, as the driver's thread sees it.
class Driver {
 public:
  explicit Driver(HWND dlg) : dlg_(dlg) {}
  HWND Dialog() const { return dlg_; }

  // A click on a button: the command its notification brings, queued as a click is.
  void Click(int id) const;
  // The same command, sent: returns once the dialog has carried it out.
  void ClickAndWait(int id) const;
  // A key pressed with the focus on the control `id` (moved there as Tab would move it).
  void Key(int id, WPARAM vk) const;
  // The close box.
  void CloseRequest() const;

  Strings Lines(int id) const;
  // Polls the log until `done` holds; false after `ms`.
  static bool WaitFor(const std::function<bool(const Log&)>& done, DWORD ms = 10000);
  // Lets `ms` pass, to show that something does NOT happen.
  static void Idle(DWORD ms) { Sleep(ms); }

 private:
  HWND dlg_;
};

// Runs the program from its entry (WinMain) on this thread, and `script` on a driver
// thread once the dialog has been made. The script ends the dialog itself, or else the driver
// sends the close request when it returns. Should the dialog not end within a generous
// time after that, the process is ended with a message: a hang is the fault.
void RunProgram(const std::function<void(Driver&)>& script);

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override { hidsim::Reset(); }
  void TearDown() override { hidsim::Reset(); }
};

}  // namespace program
