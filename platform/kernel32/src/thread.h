// SPDX-License-Identifier: MIT
// Thread objects: what CreateThread starts, and the object of any other thread that
// kernel32 meets (the main thread, threads started by the standard library).
#pragma once

#include "objects.h"

namespace k32::detail {

class FileHandle;

class Thread : public Waitable {
 public:
  explicit Thread(DWORD id) : Waitable(ObjectKind::Thread), id_(id) {}

  DWORD Id() const { return id_; }

  bool SignalledLocked() const override { return ended_; }
  void End(DWORD exitCode);
  DWORD ExitCode();

  // Suspension (CREATE_SUSPENDED / ResumeThread). Returns the previous count, or -1.
  void SuspendAtStart() { suspend_ = 1; }
  DWORD Resume();
  void WaitWhileSuspended();

  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

  // The synchronous call the thread has in progress, for CancelSynchronousIo.
  std::mutex ioMutex;
  IoRequest* io = nullptr;
  FileHandle* ioFile = nullptr;

 private:
  const DWORD id_;
  bool ended_ = false;        // guarded by mutex
  DWORD exitCode_ = STILL_ACTIVE;
  DWORD suspend_ = 0;
  std::condition_variable resumed_;
};

DWORD NewThreadId();

// The calling thread's object without taking a reference: the thread itself keeps it alive.
Thread* CurrentThreadRaw();

}  // namespace k32::detail
