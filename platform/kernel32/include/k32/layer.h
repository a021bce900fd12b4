// SPDX-License-Identifier: MIT
// kernel32's interface to the other libraries of the layer (not seen by the program).
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace k32 {

// ---------------------------------------------------------------------------------------
// Files. CreateFileA hands a path to the library that registered the longest prefix of it;
// that library returns a FileObject, and ReadFile/WriteFile/CancelIoEx/CancelSynchronousIo/
// CloseHandle on the handle reach the object through the virtual calls below.

// One ReadFile or WriteFile call in progress. kernel32 marks it cancelled (before calling
// FileObject::Cancel) when CancelIoEx, CancelSynchronousIo or the close of the object's last
// handle aborts the call.
class IoRequest {
 public:
  bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

 private:
  friend struct IoRequestAccess;
  std::atomic<bool> cancelled_{false};
  IoRequest* next_ = nullptr;  // kernel32's list of the calls pending on one handle
  IoRequest* prev_ = nullptr;
};

class FileObject {
 public:
  virtual ~FileObject() = default;

  // Synchronous read. Returns TRUE with *done set, or FALSE after SetLastError. A call
  // whose request is (or becomes) cancelled must fail promptly with ERROR_OPERATION_ABORTED;
  // check io.Cancelled() only after arming whatever Cancel() uses to wake the call, so a
  // cancel that comes in between is never lost.
  virtual BOOL Read(IoRequest& io, void* buffer, DWORD size, DWORD* done) = 0;

  // Synchronous write, with the same rules. Objects that cannot be written keep this one.
  virtual BOOL Write(IoRequest& io, const void* buffer, DWORD size, DWORD* done);

  // Wakes the Read/Write that carries `io` (io.Cancelled() is already true). Called from any
  // thread while that call has not yet returned to kernel32; must not block.
  virtual void Cancel(IoRequest& io) = 0;

  // The last handle on the object has been closed (pending calls have been cancelled).
  // The object may let go of what it holds; calls still running may come back later.
  virtual void Close() {}
};

struct FileOpenRequest {
  const char* path;
  DWORD access;
  DWORD share;
  DWORD disposition;
  DWORD flags;
};

// Returns the opened object, or nullptr after SetLastError (ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ...).
using FileOpener = std::shared_ptr<FileObject> (*)(const FileOpenRequest& request);

// Makes CreateFileA pass every path that starts with `prefix` to `opener`. Registering the
// same prefix again replaces the opener.
void RegisterFileNamespace(const char* prefix, FileOpener opener);

// The object behind a file handle, or nullptr (with ERROR_INVALID_HANDLE) when the handle is
// not an open file handle. For libraries that add calls on their own handles (HidD_*).
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle);

// ---------------------------------------------------------------------------------------
// Handles, for tests that check what a piece of code leaves open.

enum class ObjectKind { Event, Thread, File };

struct OpenHandle {
  HANDLE handle;
  ObjectKind kind;
  std::string path;  // files only: the path given to CreateFileA
};

// Every handle open at this moment, in the order they were made.
std::vector<OpenHandle> OpenHandles();

// ---------------------------------------------------------------------------------------
// Waits. Told on the calling thread as it enters a call that waits or reads
// (WaitForSingleObject, WaitForMultipleObjects, Sleep, ReadFile, WriteFile), whether or not
// the call then blocks. user32 takes it as the end of the run of messages the thread has
// been sending. One observer at a time; nullptr removes it.
using WaitObserver = void (*)();
void SetWaitObserver(WaitObserver observer);

}  // namespace k32
