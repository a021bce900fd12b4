// SPDX-License-Identifier: MIT
// kernel32's objects and its handle table.
#pragma once

#include <windows.h>

#include <k32/layer.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace k32::detail {

class Object {
 public:
  explicit Object(ObjectKind kind) : kind_(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectKind Kind() const { return kind_; }
  virtual std::string Path() const { return {}; }
  // The table closed the last handle on the object; the object itself may live on while a
  // thread still uses it.
  virtual void LastHandleClosed() {}

 private:
  friend class HandleTable;
  const ObjectKind kind_;
  int handles_ = 0;  // guarded by the table's lock
};

// A thread blocked in a wait. It links one node into every object it waits for; whoever
// changes an object's state wakes every waiter linked to it, and the waiter then looks at
// the objects again itself.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;

  void Wake() {
    std::lock_guard lock(mutex);
    woken = true;
    cv.notify_one();
  }
};

struct WaitNode {
  Waiter* waiter = nullptr;
  WaitNode* prev = nullptr;
  WaitNode* next = nullptr;
};

class Waitable : public Object {
 public:
  using Object::Object;

  // mutex guards the derived object's state and the list of waiters.
  std::mutex mutex;

  virtual bool SignalledLocked() const = 0;
  // A wait has been satisfied by this object (an auto-reset event resets here).
  virtual void AcquireLocked() {}

  void LinkLocked(WaitNode* node);
  void UnlinkLocked(WaitNode* node);
  void WakeWaitersLocked();

 private:
  WaitNode* waiters_ = nullptr;
};

// Handles values are multiples of 4 (as on Windows), counted up from a base and never given
// out twice, so a stale handle can never reach an object made later.
HANDLE Insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(HANDLE handle);
bool Close(HANDLE handle);

// The object of one kind behind a handle; a handle that is not open, or names an object of
// another kind, gives null with ERROR_INVALID_HANDLE, as every caller reports it.
template <class T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<Object> object = Lookup(handle);
  if (!object || object->Kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// The calling thread's own object (made on first use for threads kernel32 did not start).
class Thread;
std::shared_ptr<Thread> CurrentThread();
// Resolves the GetCurrentThread() pseudo handle too.
std::shared_ptr<Thread> ThreadFromHandle(HANDLE handle);
// Any waitable object, resolving pseudo handles.
std::shared_ptr<Waitable> WaitableFromHandle(HANDLE handle);

// Tells the wait observer (k32::SetWaitObserver) that the calling thread enters a wait or a read.
void NoteWait();

inline HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
inline HANDLE CurrentProcessPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

}  // namespace k32::detail
