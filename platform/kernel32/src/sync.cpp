// SPDX-License-Identifier: MIT
// Events and the waits (WaitForSingleObject, WaitForMultipleObjects). A wait only waits: a
// thread that owns windows carries out messages sent to it in user32's message calls, never
// here.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "thread.h"

#include <k32/layer.h>

namespace k32::detail {

namespace {
std::atomic<WaitObserver> g_waitObserver{nullptr};
}  // namespace

void NoteWait() {
  if (WaitObserver observer = g_waitObserver.load(std::memory_order_acquire)) observer();
}

void Waitable::LinkLocked(WaitNode* node) {
  node->prev = nullptr;
  node->next = waiters_;
  if (waiters_) waiters_->prev = node;
  waiters_ = node;
}

void Waitable::UnlinkLocked(WaitNode* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    waiters_ = node->next;
  if (node->next) node->next->prev = node->prev;
  node->prev = node->next = nullptr;
}

void Waitable::WakeWaitersLocked() {
  for (WaitNode* node = waiters_; node; node = node->next) node->waiter->Wake();
}

namespace {

class Event : public Waitable {
 public:
  Event(bool manualReset, bool signalled)
      : Waitable(ObjectKind::Event), manualReset_(manualReset), signalled_(signalled) {}

  bool SignalledLocked() const override { return signalled_; }
  void AcquireLocked() override {
    if (!manualReset_) signalled_ = false;
  }

  void Set() {
    std::lock_guard lock(mutex);
    if (signalled_) return;
    signalled_ = true;
    WakeWaitersLocked();
  }
  void Reset() {
    std::lock_guard lock(mutex);
    signalled_ = false;
  }

 private:
  const bool manualReset_;
  bool signalled_;
};

using Clock = std::chrono::steady_clock;

constexpr DWORD kNotYet = 0xFFFFFFFEu;

// One look at the objects: the index of the object that satisfies a wait for any of them
// (the lowest), WAIT_OBJECT_0 when all of them are signalled in a wait for all, otherwise
// kNotYet. Satisfying a wait acquires the objects (auto-reset events reset).
DWORD TryAcquire(Waitable* const* objects, DWORD count, bool all) {
  if (!all) {
    for (DWORD i = 0; i < count; ++i) {
      std::lock_guard lock(objects[i]->mutex);
      if (objects[i]->SignalledLocked()) {
        objects[i]->AcquireLocked();
        return WAIT_OBJECT_0 + i;
      }
    }
    return kNotYet;
  }
  // All at once: lock every object (in address order, so two such waits cannot deadlock),
  // and acquire only if every one is signalled.
  Waitable* sorted[MAXIMUM_WAIT_OBJECTS];
  std::copy(objects, objects + count, sorted);
  std::sort(sorted, sorted + count);
  for (DWORD i = 0; i < count; ++i) sorted[i]->mutex.lock();
  bool ready = true;
  for (DWORD i = 0; i < count && ready; ++i) ready = sorted[i]->SignalledLocked();
  if (ready)
    for (DWORD i = 0; i < count; ++i) sorted[i]->AcquireLocked();
  for (DWORD i = count; i-- > 0;) sorted[i]->mutex.unlock();
  return ready ? WAIT_OBJECT_0 : kNotYet;
}

// Links a waiter into each object for the time of one wait.
class Registration {
 public:
  Registration(Waiter& waiter, Waitable* const* objects, DWORD count) : objects_(objects), count_(count) {
    for (DWORD i = 0; i < count_; ++i) {
      nodes_[i].waiter = &waiter;
      std::lock_guard lock(objects_[i]->mutex);
      objects_[i]->LinkLocked(&nodes_[i]);
    }
  }
  ~Registration() {
    for (DWORD i = 0; i < count_; ++i) {
      std::lock_guard lock(objects_[i]->mutex);
      objects_[i]->UnlinkLocked(&nodes_[i]);
    }
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  Waitable* const* objects_;
  DWORD count_;
  WaitNode nodes_[MAXIMUM_WAIT_OBJECTS];
};

DWORD Wait(std::shared_ptr<Waitable>* held, DWORD count, bool all, DWORD timeout) {
  Waitable* objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) objects[i] = held[i].get();

  // Polls (the reader's stop test before every read) and waits that need not block end here.
  if (const DWORD result = TryAcquire(objects, count, all); result != kNotYet) return result;
  if (timeout == 0) return WAIT_TIMEOUT;

  const bool forever = timeout == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeout);

  Waiter waiter;
  std::optional<Registration> registration;
  for (;;) {
    {
      // Cleared before looking, so a change made after the look wakes the sleep below.
      std::lock_guard lock(waiter.mutex);
      waiter.woken = false;
    }
    const DWORD result = TryAcquire(objects, count, all);
    if (result != kNotYet) return result;
    if (!forever && Clock::now() >= deadline) return WAIT_TIMEOUT;
    if (!registration.has_value()) {
      registration.emplace(waiter, objects, count);
      continue;  // look again: a signal may have come before the nodes were linked
    }
    std::unique_lock lock(waiter.mutex);
    if (forever)
      waiter.cv.wait(lock, [&] { return waiter.woken; });
    else
      waiter.cv.wait_until(lock, deadline, [&] { return waiter.woken; });
  }
}

}  // namespace

std::shared_ptr<Waitable> WaitableFromHandle(HANDLE handle) {
  if (handle == CurrentThreadPseudoHandle()) return CurrentThread();
  std::shared_ptr<Object> object = Lookup(handle);
  if (!object) return nullptr;
  switch (object->Kind()) {
    case ObjectKind::Event:
    case ObjectKind::Thread:
      return std::static_pointer_cast<Waitable>(object);
    case ObjectKind::File:
      break;
  }
  return nullptr;
}

}  // namespace k32::detail

using namespace k32::detail;
using k32::ObjectKind;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  // Named events would be shared between processes; nothing here needs them.
  if (lpName != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HANDLE handle = Insert(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = LookupAs<Event>(hEvent, ObjectKind::Event);
  if (!event) return FALSE;
  event->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = LookupAs<Event>(hEvent, ObjectKind::Event);
  if (!event) return FALSE;
  event->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  NoteWait();
  std::shared_ptr<Waitable> object = WaitableFromHandle(hHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return Wait(&object, 1, false, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  NoteWait();
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::shared_ptr<Waitable> objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) {
    objects[i] = WaitableFromHandle(lpHandles[i]);
    if (!objects[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  if (bWaitAll) {
    // Windows refuses one object twice in a wait for all.
    for (DWORD i = 0; i < nCount; ++i)
      for (DWORD j = i + 1; j < nCount; ++j)
        if (objects[i] == objects[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
  }
  return Wait(objects, nCount, bWaitAll != FALSE, dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
  NoteWait();
  if (dwMilliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD GetTickCount() {
  // Milliseconds since boot, wrapping after 49.7 days as on Windows.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void k32::SetWaitObserver(WaitObserver observer) { g_waitObserver.store(observer, std::memory_order_release); }
