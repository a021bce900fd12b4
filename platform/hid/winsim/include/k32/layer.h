// SPDX-License-Identifier: MIT
// What the simulated bus needs of an I/O request when it serves Windows programs, where the
// system's kernel32 owns the files: a flag that the request has been cancelled. Set by the
// bus's own file service (winsim.cpp), which then wakes the read through Node::Cancel.
#pragma once

#include <windows.h>

#include <atomic>

namespace k32 {

class IoRequest {
 public:
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  void Cancel() noexcept { cancelled_.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace k32
