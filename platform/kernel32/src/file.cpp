// SPDX-License-Identifier: MIT
// CreateFileA and the calls on file handles. kernel32 owns no files itself: other libraries
// register the path namespaces they serve, and kernel32 keeps the bookkeeping every file
// needs (which calls are pending, by which thread) so cancellation works the same for all.
#include <cstring>
#include <string>
#include <vector>

#include "thread.h"

namespace k32 {

BOOL FileObject::Write(IoRequest&, const void*, DWORD, DWORD*) {
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

struct IoRequestAccess {
  static void MarkCancelled(IoRequest& io) { io.cancelled_.store(true, std::memory_order_release); }
  static IoRequest*& Next(IoRequest& io) { return io.next_; }
  static IoRequest*& Prev(IoRequest& io) { return io.prev_; }
};

}  // namespace k32

namespace k32::detail {

class FileHandle : public Object {
 public:
  FileHandle(std::shared_ptr<FileObject> file, std::string path)
      : Object(ObjectKind::File), file_(std::move(file)), path_(std::move(path)) {}

  std::string Path() const override { return path_; }
  const std::shared_ptr<FileObject>& File() const { return file_; }

  // False when the last handle has been closed meanwhile: the call must not start.
  bool Begin(IoRequest& io) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    IoRequestAccess::Next(io) = pending_;
    IoRequestAccess::Prev(io) = nullptr;
    if (pending_) IoRequestAccess::Prev(*pending_) = &io;
    pending_ = &io;
    return true;
  }

  void End(IoRequest& io) {
    std::lock_guard lock(mutex_);
    IoRequest* next = IoRequestAccess::Next(io);
    IoRequest* prev = IoRequestAccess::Prev(io);
    if (prev)
      IoRequestAccess::Next(*prev) = next;
    else
      pending_ = next;
    if (next) IoRequestAccess::Prev(*next) = prev;
  }

  // Cancels every pending call; false when there was none.
  bool CancelAll() {
    std::lock_guard lock(mutex_);
    return CancelAllLocked();
  }

  // Cancels one call of this handle, under the handle's lock so it cannot end meanwhile.
  void CancelOne(IoRequest& io) {
    std::lock_guard lock(mutex_);
    IoRequestAccess::MarkCancelled(io);
    file_->Cancel(io);
  }

  void LastHandleClosed() override {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      CancelAllLocked();
    }
    file_->Close();
  }

 private:
  bool CancelAllLocked() {
    if (!pending_) return false;
    for (IoRequest* io = pending_; io; io = IoRequestAccess::Next(*io)) {
      IoRequestAccess::MarkCancelled(*io);
      file_->Cancel(*io);
    }
    return true;
  }

  const std::shared_ptr<FileObject> file_;
  const std::string path_;
  std::mutex mutex_;
  IoRequest* pending_ = nullptr;
  bool closed_ = false;
};

namespace {

struct Namespace {
  std::string prefix;
  FileOpener opener;
};

struct Namespaces {
  std::mutex mutex;
  std::vector<Namespace> entries;
};

Namespaces& Registry() {
  static Namespaces* registry = new Namespaces;  // see the handle table
  return *registry;
}

FileOpener FindOpener(const char* path) {
  Namespaces& registry = Registry();
  std::lock_guard lock(registry.mutex);
  const Namespace* best = nullptr;
  for (const Namespace& ns : registry.entries)
    if (std::strncmp(path, ns.prefix.c_str(), ns.prefix.size()) == 0 &&
        (!best || ns.prefix.size() > best->prefix.size()))
      best = &ns;
  return best ? best->opener : nullptr;
}

// Runs one synchronous call with its bookkeeping: pending on the handle for CancelIoEx, and
// the thread's current call for CancelSynchronousIo.
template <class Call>
BOOL RunIo(HANDLE hFile, LPDWORD done, Call call) {
  NoteWait();
  DWORD ignored = 0;
  if (!done) done = &ignored;
  *done = 0;
  auto handle = LookupAs<FileHandle>(hFile, ObjectKind::File);
  if (!handle) return FALSE;
  IoRequest io;
  if (!handle->Begin(io)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Thread* self = CurrentThreadRaw();
  {
    std::lock_guard lock(self->ioMutex);
    self->io = &io;
    self->ioFile = handle.get();
  }
  const BOOL ok = call(*handle->File(), io, done);
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  {
    std::lock_guard lock(self->ioMutex);
    self->io = nullptr;
    self->ioFile = nullptr;
  }
  handle->End(io);
  if (!ok) SetLastError(error);
  return ok;
}

}  // namespace

}  // namespace k32::detail

namespace k32 {

void RegisterFileNamespace(const char* prefix, FileOpener opener) {
  detail::Namespaces& registry = detail::Registry();
  std::lock_guard lock(registry.mutex);
  for (detail::Namespace& ns : registry.entries)
    if (ns.prefix == prefix) {
      ns.opener = opener;
      return;
    }
  registry.entries.push_back({prefix, opener});
}

std::shared_ptr<FileObject> FileFromHandle(HANDLE handle) {
  auto file = detail::LookupAs<detail::FileHandle>(handle, ObjectKind::File);
  if (!file) return nullptr;
  return file->File();
}

}  // namespace k32

using namespace k32::detail;
using k32::ObjectKind;

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Every call on our handles is synchronous; overlapped I/O is not offered.
  if (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  k32::FileOpener opener = FindOpener(lpFileName);
  if (!opener) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const k32::FileOpenRequest request{lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                     dwFlagsAndAttributes};
  std::shared_ptr<k32::FileObject> file = opener(request);
  if (!file) return INVALID_HANDLE_VALUE;  // the opener has set the error
  HANDLE handle = Insert(std::make_shared<FileHandle>(std::move(file), lpFileName));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED) {
  return RunIo(hFile, lpNumberOfBytesRead, [&](k32::FileObject& file, k32::IoRequest& io, DWORD* done) {
    return file.Read(io, lpBuffer, nNumberOfBytesToRead, done);
  });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
  return RunIo(hFile, lpNumberOfBytesWritten, [&](k32::FileObject& file, k32::IoRequest& io, DWORD* done) {
    return file.Write(io, lpBuffer, nNumberOfBytesToWrite, done);
  });
}

BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped) {
  auto handle = LookupAs<FileHandle>(hFile, ObjectKind::File);
  if (!handle) return FALSE;
  // Every call here is synchronous, so no pending call carries an OVERLAPPED to match.
  if (lpOverlapped != nullptr || !handle->CancelAll()) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL CancelSynchronousIo(HANDLE hThread) {
  // GetCurrentThread()'s pseudo handle names the calling thread here as everywhere.
  auto thread = ThreadFromHandle(hThread);
  if (!thread) return FALSE;
  std::lock_guard lock(thread->ioMutex);
  if (!thread->io) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  thread->ioFile->CancelOne(*thread->io);
  return TRUE;
}
