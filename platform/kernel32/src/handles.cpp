// SPDX-License-Identifier: MIT
// The handle table, CloseHandle and DuplicateHandle, and the thread's last error.
#include "objects.h"

#include <algorithm>
#include <shared_mutex>
#include <unordered_map>

namespace k32::detail {

class HandleTable {
 public:
  HANDLE Insert(std::shared_ptr<Object> object) {
    std::unique_lock lock(mutex_);
    const uintptr_t value = next_;
    next_ += 4;
    ++object->handles_;
    entries_.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
  }

  std::shared_ptr<Object> Lookup(HANDLE handle) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(reinterpret_cast<uintptr_t>(handle));
    return it == entries_.end() ? nullptr : it->second;
  }

  bool Close(HANDLE handle) {
    std::shared_ptr<Object> object;
    bool last = false;
    {
      std::unique_lock lock(mutex_);
      auto it = entries_.find(reinterpret_cast<uintptr_t>(handle));
      if (it == entries_.end()) return false;
      object = std::move(it->second);
      entries_.erase(it);
      last = --object->handles_ == 0;
    }
    // Outside the lock: closing a file cancels the calls pending on it.
    if (last) object->LastHandleClosed();
    return true;
  }

  std::vector<OpenHandle> Snapshot() const {
    std::vector<OpenHandle> result;
    std::shared_lock lock(mutex_);
    result.reserve(entries_.size());
    for (const auto& [value, object] : entries_)
      result.push_back({reinterpret_cast<HANDLE>(value), object->Kind(), object->Path()});
    std::sort(result.begin(), result.end(), [](const OpenHandle& a, const OpenHandle& b) {
      return reinterpret_cast<uintptr_t>(a.handle) < reinterpret_cast<uintptr_t>(b.handle);
    });
    return result;
  }

 private:
  mutable std::shared_mutex mutex_;
  uintptr_t next_ = 0x1000;
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> entries_;
};

namespace {

// Never destroyed: threads that outlive main() may still close or look up handles while
// static destructors run.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE Insert(std::shared_ptr<Object> object) { return Table().Insert(std::move(object)); }
std::shared_ptr<Object> Lookup(HANDLE handle) { return Table().Lookup(handle); }
bool Close(HANDLE handle) { return Table().Close(handle); }

}  // namespace k32::detail

namespace k32 {
std::vector<OpenHandle> OpenHandles() { return detail::Table().Snapshot(); }
}  // namespace k32

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

BOOL CloseHandle(HANDLE hObject) {
  using namespace k32::detail;
  // Closing a pseudo handle does nothing, as on Windows.
  if (hObject == CurrentThreadPseudoHandle()) return TRUE;
  if (!Close(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Within the one process there is: a second handle on the same object, or a real handle for
// a pseudo handle (GetCurrentThread()).
BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions) {
  using namespace k32::detail;
  if (hSourceProcessHandle != CurrentProcessPseudoHandle() ||
      hTargetProcessHandle != CurrentProcessPseudoHandle() || lpTargetHandle == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<Object> object;
  if (hSourceHandle == CurrentThreadPseudoHandle())
    object = WaitableFromHandle(hSourceHandle);
  else
    object = Lookup(hSourceHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpTargetHandle = Insert(std::move(object));
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) Close(hSourceHandle);
  return TRUE;
}

HANDLE GetCurrentProcess() { return k32::detail::CurrentProcessPseudoHandle(); }
