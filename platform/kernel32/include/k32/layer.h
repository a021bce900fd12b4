// kernel32's interface to the other libraries of the layer (not seen by the program).
#pragma once

#include <windows.h>

namespace k32 {

// A thread that owns windows must go on carrying out the messages other threads send to it
// while it blocks in WaitForSingleObject / WaitForMultipleObjects, or a worker that sends
// to it while it waits for that worker deadlocks. user32 installs a pump for such a
// thread: the wait then also waits on `wake`, calls `pump(ctx)` whenever it is signalled,
// and goes on waiting for the objects it was asked for (time-outs still count from the
// start of the wait). `wake` must be an auto-reset event.
struct WaitPump {
  HANDLE wake = nullptr;
  void (*pump)(void* ctx) = nullptr;
  void* ctx = nullptr;
};

// Installs (or, with nullptr, removes) the pump of the calling thread. The struct must
// outlive its installation.
void SetCurrentThreadWaitPump(const WaitPump* pump);

}  // namespace k32
