// SPDX-License-Identifier: MIT
// File handles: dispatch to registered namespaces, and cancelling a read that blocks.
#include <gtest/gtest.h>
#include <k32/layer.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A file whose reads block until a line is written to it from the test.
class TestPipe : public k32::FileObject {
 public:
  // Holds mutex_ from the moment waiting_ goes up until the wait releases it. A test that gets
  // past AwaitReader() therefore finds this thread asleep in the wait, or already woken, and not
  // somewhere before it. A queued line or a cancelled request satisfies the predicate at once, and
  // then nothing blocks.
  BOOL Read(k32::IoRequest& io, void* buffer, DWORD size, DWORD* done) override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return io.Cancelled() || !lines_.empty(); });
    --waiting_;
    // Cancellation is checked before the queue, so a cancelled read fails even when a line is
    // ready, and that line stays queued for a later read.
    if (io.Cancelled()) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return FALSE;
    }
    // One read consumes one whole line. What does not fit in size goes away with this local
    // string: "abc" read with size 2 gives "ab", and the next read starts at the next line.
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    *done = static_cast<DWORD>(std::min<size_t>(size, line.size()));
    std::memcpy(buffer, line.data(), *done);
    return TRUE;
  }
  // Just wakes the readers; Read() then asks its own request whether it was cancelled. The request
  // must already report Cancelled() when this runs, or the reader goes back to sleep. Taking the
  // mutex keeps the notification from falling between a reader's check and its wait.
  void Cancel(k32::IoRequest&) override {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  // Records the call and wakes nobody, so a blocked Read() needs Cancel() as well before it can
  // return.
  void Close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

  // Readers and AwaitReader() sleep on the same condition variable, so notify_all is needed:
  // notify_one could wake the thread that has no use for the line.
  void Put(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  // Returns at once when a reader is already waiting, because it looks at a count and not at an
  // event that could be missed. There is no time limit.
  void AwaitReader() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ > 0; });
  }
  bool Closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  // Number of Read() calls that have started and not yet woken with a result; guarded by mutex_.
  int waiting_ = 0;
  bool closed_ = false;
};

// The pipe made by the latest successful OpenPipe(). The reference held here keeps it alive after
// its handle is closed, until another open replaces it, so call this after opening the path under
// test.
std::shared_ptr<TestPipe>& LastPipe() {
  static std::shared_ptr<TestPipe> pipe;
  return pipe;
}

// The request carries the full path, prefix included, as the comparison shows. On refusal the
// opener sets the last error itself and returns null.
std::shared_ptr<k32::FileObject> OpenPipe(const k32::FileOpenRequest& request) {
  if (std::strcmp(request.path, "test:pipe/missing") == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  LastPipe() = std::make_shared<TestPipe>();
  return LastPipe();
}

// Uses a different error from the one for an unknown path, so a test can tell that the shorter
// prefix was matched.
std::shared_ptr<k32::FileObject> OpenRefused(const k32::FileOpenRequest&) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

HANDLE OpenTestPath(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

class Files : public testing::Test {
 protected:
  void SetUp() override {
    // The shorter prefix is registered first, so a lookup that took the first match would send
    // "test:pipe/a" here and fail. This runs before each test, so the same prefixes are registered
    // repeatedly.
    k32::RegisterFileNamespace("test:", OpenRefused);
    k32::RegisterFileNamespace("test:pipe/", OpenPipe);
  }
};

struct OpenCase {
  const char* name;
  const char* path;
  DWORD error;  // 0: opens
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name << " (" << c.path << ")"; }

class FileOpen : public Files, public testing::WithParamInterface<OpenCase> {};

TEST_P(FileOpen, GoesToTheLongestRegisteredPrefix) {
  // A value none of the cases expects, so a failed open that left the last error untouched would
  // be noticed.
  SetLastError(12345);
  HANDLE file = OpenTestPath(GetParam().path);
  if (GetParam().error == 0) {
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
  } else {
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), GetParam().error);
  }
}

// "test:pipe/missing" must keep the longer prefix's own error; a retry with "test:" would turn it
// into ERROR_ACCESS_DENIED.
INSTANTIATE_TEST_SUITE_P(Paths, FileOpen,
                         testing::Values(OpenCase{"LongerPrefixOpens", "test:pipe/a", 0},
                                         OpenCase{"LongerPrefixRefusesAName", "test:pipe/missing", ERROR_FILE_NOT_FOUND},
                                         OpenCase{"ShorterPrefixTakesTheRest", "test:other", ERROR_ACCESS_DENIED},
                                         OpenCase{"NoPrefixIsNotFound", "/nowhere/at/all", ERROR_FILE_NOT_FOUND}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same path opens without the flag, so the refusal is due to FILE_FLAG_OVERLAPPED.
TEST_F(Files, OverlappedOpensAreRefused) {
  HANDLE file = CreateFileA("test:pipe/a", GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  EXPECT_EQ(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST_F(Files, ReadReachesTheObjectAndOpenHandlesNamesThePath) {
  HANDLE file = OpenTestPath("test:pipe/listed");
  // The line is queued before the read because this test has one thread, and a read of an empty
  // pipe would block it.
  LastPipe()->Put("abc");
  char buffer[8] = {};
  DWORD read = 99;
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 3u);
  EXPECT_STREQ(buffer, "abc");
  bool listed = false;
  for (const k32::OpenHandle& open : k32::OpenHandles())
    listed |= open.handle == file && open.kind == k32::ObjectKind::File && open.path == "test:pipe/listed";
  EXPECT_TRUE(listed);
  CloseHandle(file);
}

TEST_F(Files, WriteOnAnObjectWithoutWritesFails) {
  HANDLE file = OpenTestPath("test:pipe/a");
  // Starts nonzero to show that a failed write resets the count to 0.
  DWORD written = 5;
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(written, 0u);
  CloseHandle(file);
}

// Shared with the reader thread, so the test looks at the results after that thread has ended. ok
// starts as TRUE, so the expected failure has to come from the read itself.
struct BlockedRead {
  HANDLE file;
  DWORD error = 0;
  BOOL ok = TRUE;
};

DWORD WINAPI ReadOnce(LPVOID param) {
  auto* read = static_cast<BlockedRead*>(param);
  char buffer[8];
  DWORD n = 0;
  read->ok = ReadFile(read->file, buffer, sizeof buffer, &n, nullptr);
  // The last error belongs to the calling thread, so it has to be saved here, before the thread
  // ends.
  read->error = GetLastError();
  return 0;
}

enum class Abort { CancelSynchronousIo, CancelIoEx, CloseHandle };

std::string AbortName(Abort abort) {
  switch (abort) {
    case Abort::CancelSynchronousIo: return "CancelSynchronousIo";
    case Abort::CancelIoEx: return "CancelIoEx";
    case Abort::CloseHandle: return "CloseHandle";
  }
  return {};
}

void PrintTo(Abort abort, std::ostream* os) { *os << AbortName(abort); }

class ReadAbort : public Files, public testing::WithParamInterface<Abort> {};

TEST_P(ReadAbort, ABlockedReadFailsWithOperationAborted) {
  BlockedRead read{OpenTestPath("test:pipe/blocking")};
  // A reference of the test's own, so Closed() can still be asked once the handle is gone.
  std::shared_ptr<TestPipe> pipe = LastPipe();
  HANDLE reader = CreateThread(nullptr, 0, ReadOnce, &read, 0, nullptr);
  // Without this the cancel could arrive before the read is pending and find nothing to cancel.
  pipe->AwaitReader();
  switch (GetParam()) {
    case Abort::CancelSynchronousIo:
      // This call names the thread whose read is to stop, while CancelIoEx below names the file;
      // its null OVERLAPPED means every request on that file.
      EXPECT_TRUE(CancelSynchronousIo(reader));
      break;
    case Abort::CancelIoEx:
      EXPECT_TRUE(CancelIoEx(read.file, nullptr));
      break;
    case Abort::CloseHandle:
      EXPECT_TRUE(CloseHandle(read.file));
      break;
  }
  // The time limit turns a read that was not woken into a failure instead of a hang.
  ASSERT_EQ(WaitForSingleObject(reader, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // Closing the handle both aborts the read and closes the object, so a second close must fail.
  // The two cancel calls leave the file open until the test closes it.
  if (GetParam() == Abort::CloseHandle) {
    EXPECT_TRUE(pipe->Closed());
    EXPECT_FALSE(CloseHandle(read.file));
  } else {
    EXPECT_FALSE(pipe->Closed());
    CloseHandle(read.file);
    EXPECT_TRUE(pipe->Closed());
  }
  CloseHandle(reader);
}

INSTANTIATE_TEST_SUITE_P(Ways, ReadAbort,
                         testing::Values(Abort::CancelSynchronousIo, Abort::CancelIoEx, Abort::CloseHandle),
                         [](const auto& info) { return AbortName(info.param); });

TEST_F(Files, CancelWithNothingPendingFailsAndSparesTheNextRead) {
  HANDLE file = OpenTestPath("test:pipe/idle");
  HANDLE self = nullptr;
  // GetCurrentThread() returns a pseudo handle, so a real handle to this thread is made for
  // CancelSynchronousIo.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE, 0);
  EXPECT_FALSE(CancelIoEx(file, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_FALSE(CancelSynchronousIo(self));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  // A cancel that found nothing must not be remembered: Read() checks for cancellation first and
  // would fail despite the queued line.
  LastPipe()->Put("z");
  char c = 0;
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(file, &c, 1, &n, nullptr));
  EXPECT_EQ(c, 'z');
  CloseHandle(self);
  CloseHandle(file);
}

TEST_F(Files, CallsOnNonFileHandlesFail) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  char c;
  DWORD n;
  EXPECT_FALSE(ReadFile(event, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CancelIoEx(event, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(k32::FileFromHandle(event), nullptr);
  CloseHandle(event);
}

}  // namespace
