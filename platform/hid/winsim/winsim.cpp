// SPDX-License-Identifier: MIT
// The simulated bus in a Windows program: SetupAPI (setupapi.cpp) and the HID library
// (hidd.cpp), both shared with Linux, are linked into the program in place of setupapi.dll
// and hid.dll, and each open of a simulated device (here) is a real named pipe in message mode, so the program's
// ReadFile blocks in the system's own kernel32 and CancelIoEx, CancelSynchronousIo and
// CloseHandle reach it as they would a HID device.
//
// The program's CreateFileA, ReadFile and CloseHandle are the system's, except that the
// program's imports of them are answered here first (the import pointers are defined below,
// so the linker takes these in place of kernel32's): a path of the simulated bus opens a pipe
// whose server end a thread of ours feeds, and every other path or handle goes straight on to
// kernel32.
//
// A read asks the device's thread for one report and then waits in the system's ReadFile on
// the pipe, where the report arrives as one message, already laid out as Windows lays out an
// input report. A read cancelled by the system is cancelled on the bus too, and whatever the
// thread had sent for it meanwhile is taken off the pipe, so the next read gets the next report.
// A handle is found again by its value (the table below), which also serves HidD_* (InterfaceOf).
#include <windows.h>

#include <setupapi.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "interface.h"

namespace hid {

// The file namespace is ours to serve here, through the imports below; nothing to register.
void InstallFileNamespace() {}

namespace {

// kernel32's own entries, for everything that is not ours.
struct Kernel32 {
  decltype(&::CreateFileA) CreateFileA;
  decltype(&::ReadFile) ReadFile;
  decltype(&::CloseHandle) CloseHandle;
};

const Kernel32& System() {
  static const Kernel32 k = [] {
    HMODULE m = ::GetModuleHandleA("kernel32.dll");
    auto entry = [m](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(m, name)); };
    return Kernel32{reinterpret_cast<decltype(&::CreateFileA)>(entry("CreateFileA")),
                    reinterpret_cast<decltype(&::ReadFile)>(entry("ReadFile")),
                    reinterpret_cast<decltype(&::CloseHandle)>(entry("CloseHandle"))};
  }();
  return k;
}

enum : BYTE { kReport = 'D', kError = 'E' };
constexpr DWORD kPipeBuffer = 0x10000 + 16;  // a whole message of the longest report

// One open of a simulated device, served through a pipe of its own: the bus node, the pipe's
// server end and the thread that answers the reads.
class DevicePipe : public Interface {
 public:
  DevicePipe(std::unique_ptr<Node> node, std::string path, HANDLE server)
      : Interface(std::move(node), std::move(path)), server_(server) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~DevicePipe() override {
    Close();
    if (thread_.joinable()) thread_.join();
    System().CloseHandle(server_);
  }

  // The reading side: ask for one report, which the thread then writes to the pipe.
  void Request() {
    std::lock_guard lock(mutex_);
    io_ = std::make_shared<IoRequest>();
    ++requested_;
    changed_.notify_all();
  }

  // The read the system cancelled: the bus's read ends too; returns once the thread has
  // finished with the request, so the caller can take any answer it sent off the pipe.
  void CancelRequest() {
    std::unique_lock lock(mutex_);
    if (io_) {
      io_->Cancel();
      GetNode().Cancel(*io_);
    }
    changed_.wait(lock, [&] { return answered_ == requested_ || closed_; });
  }

  bool Closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // The program closed the handle: reads end, the bus is told once.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      if (io_) {
        io_->Cancel();
        GetNode().Cancel(*io_);
      }
      changed_.notify_all();
    }
    GetNode().Close();
  }

 private:
  void Serve() {
    std::vector<BYTE> message;
    for (;;) {
      std::shared_ptr<IoRequest> io;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || requested_ > answered_; });
        if (closed_) return;
        io = io_;
      }
      Answer(*io, message);
      DWORD written = 0;
      if (!io->Cancelled()) ::WriteFile(server_, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
      std::lock_guard lock(mutex_);
      ++answered_;
      changed_.notify_all();
    }
  }

  // One whole input report as Windows hands it over: the report ID first (0 for a device
  // that numbers no reports), padded with zeros to the input report length; or the error.
  void Answer(IoRequest& io, std::vector<BYTE>& message) {
    const std::optional<ReportCaps>& caps = Caps();
    auto fail = [&](DWORD error) {
      message.assign(1 + sizeof(DWORD), kError);
      std::memcpy(message.data() + 1, &error, sizeof error);
    };
    if (!caps) return fail(DescriptorError());
    const size_t length = caps->inputLength;
    message.assign(1 + length, 0);
    message[0] = kReport;
    BYTE* out = message.data() + 1;
    size_t got = 0;
    bool ok = caps->usesReportIds ? GetNode().ReadReport(io, out, length, &got)
                                  : GetNode().ReadReport(io, out + 1, length - 1, &got);
    if (!ok) return fail(GetLastError());
  }

  const HANDLE server_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<IoRequest> io_;  // the latest request
  uint64_t requested_ = 0, answered_ = 0;
  bool closed_ = false;
  std::thread thread_;
};

// The program's handles on simulated devices.
struct DevicePipes {
  std::mutex mutex;
  std::unordered_map<HANDLE, std::shared_ptr<DevicePipe>> byHandle;
  uint64_t count = 0;
};

DevicePipes& Pipes() {
  static DevicePipes* table = new DevicePipes;  // reads may outlive static destruction
  return *table;
}

std::shared_ptr<DevicePipe> PipeOf(HANDLE h) {
  DevicePipes& t = Pipes();
  std::lock_guard lock(t.mutex);
  auto it = t.byHandle.find(h);
  return it == t.byHandle.end() ? nullptr : it->second;
}


bool IsBusPath(LPCSTR path) {
  const char* prefix = TheBus().PathPrefix();
  return path != nullptr && std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

HANDLE WINAPI SimCreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                             LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                             DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  if (!IsBusPath(lpFileName))
    return System().CreateFileA(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                                dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
  // Asynchronous handles are not simulated; the program opens its device synchronously.
  if (dwFlagsAndAttributes & FILE_FLAG_OVERLAPPED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  std::unique_ptr<Node> node = TheBus().Open(lpFileName);
  if (!node) return INVALID_HANDLE_VALUE;

  DevicePipes& t = Pipes();
  uint64_t n;
  {
    std::lock_guard lock(t.mutex);
    n = ++t.count;
  }
  const std::string name =
      "\\\\.\\pipe\\vantrel-hidsim-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(n);
  // Room for the longest report, so the thread's write never waits on the reader: a report is
  // only ever written for a read that asked for it.
  HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                         PIPE_REJECT_REMOTE_CLIENTS,
                                     1, kPipeBuffer, 0, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    node->Close();
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE client = System().CreateFileA(name.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    System().CloseHandle(server);
    node->Close();
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  DWORD mode = PIPE_READMODE_MESSAGE;
  ::SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
  auto pipe = std::make_shared<DevicePipe>(std::move(node), lpFileName, server);
  {
    std::lock_guard lock(t.mutex);
    t.byHandle[client] = std::move(pipe);
  }
  SetLastError(ERROR_SUCCESS);
  return client;
}

BOOL WINAPI SimReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                        LPOVERLAPPED lpOverlapped) {
  std::shared_ptr<DevicePipe> pipe = PipeOf(hFile);
  if (!pipe) return System().ReadFile(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  const ReportCaps* caps = pipe->ReadableCaps(lpBuffer, nNumberOfBytesToRead);
  if (!caps) return FALSE;
  const DWORD length = caps->inputLength;
  std::vector<BYTE> message(1 + std::max<size_t>(length, sizeof(DWORD)));
  pipe->Request();
  DWORD got = 0;
  const BOOL read = System().ReadFile(hFile, message.data(), static_cast<DWORD>(message.size()), &got, nullptr);
  if (!read || got == 0) {
    DWORD error = read ? ERROR_SUCCESS : GetLastError();
    pipe->CancelRequest();
    // An answer the thread wrote before it saw the cancel is the cancelled read's, not the next.
    DWORD avail = 0;
    while (::PeekNamedPipe(hFile, nullptr, 0, nullptr, &avail, nullptr) && avail > 0)
      if (!System().ReadFile(hFile, message.data(), static_cast<DWORD>(message.size()), &got, nullptr)) break;
    // The handle was closed under the read: the read ends as cancelled, as at handle cleanup.
    if (pipe->Closed() || error == ERROR_SUCCESS || error == ERROR_BROKEN_PIPE || error == ERROR_INVALID_HANDLE)
      error = ERROR_OPERATION_ABORTED;
    // The last reference may go here (the handle closed meanwhile), and ending the open's
    // thread must not overwrite the read's error.
    pipe.reset();
    SetLastError(error);
    return FALSE;
  }
  if (got >= 1 + sizeof(DWORD) && message[0] == kError) {
    DWORD error;
    std::memcpy(&error, message.data() + 1, sizeof error);
    pipe.reset();
    SetLastError(error);
    return FALSE;
  }
  std::memcpy(lpBuffer, message.data() + 1, length);
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = length;
  return TRUE;
}

BOOL WINAPI SimCloseHandle(HANDLE hObject) {
  std::shared_ptr<DevicePipe> pipe;
  {
    DevicePipes& t = Pipes();
    std::lock_guard lock(t.mutex);
    auto it = t.byHandle.find(hObject);
    if (it != t.byHandle.end()) {
      pipe = std::move(it->second);
      t.byHandle.erase(it);
    }
  }
  if (pipe) pipe->Close();
  return System().CloseHandle(hObject);
}

}  // namespace

std::shared_ptr<Interface> InterfaceOf(HANDLE handle) {
  std::shared_ptr<DevicePipe> pipe = PipeOf(handle);
  if (!pipe) SetLastError(ERROR_INVALID_HANDLE);
  return pipe;
}

}  // namespace hid

// The program's import pointers of the three file calls, in place of kernel32's: the names are
// the linker's (decorated with the argument bytes of __stdcall on 32-bit Windows).
#ifdef _WIN64
#define VANTREL_IMPORT(name, bytes) "__imp_" #name
#else
#define VANTREL_IMPORT(name, bytes) "__imp__" #name "@" #bytes
#endif
extern "C" {
__attribute__((used)) void* vantrel_imp_CreateFileA asm(VANTREL_IMPORT(CreateFileA, 28)) =
    reinterpret_cast<void*>(&hid::SimCreateFileA);
__attribute__((used)) void* vantrel_imp_ReadFile asm(VANTREL_IMPORT(ReadFile, 20)) =
    reinterpret_cast<void*>(&hid::SimReadFile);
__attribute__((used)) void* vantrel_imp_CloseHandle asm(VANTREL_IMPORT(CloseHandle, 4)) =
    reinterpret_cast<void*>(&hid::SimCloseHandle);
}
