// SPDX-License-Identifier: MIT
// CreateFile and ReadFile on a HID device: the Windows layout of a report, a read that must
// not hang, and the cancels, which end only a read that is pending.
#include <array>

#include "conform.h"
#include "hid_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct LayoutCase {
  const char* name;
  Bytes descriptor;
  Bytes sent;      // as the bus delivers it
  Bytes expected;  // what ReadFile hands over: exactly InputReportByteLength bytes
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayouts[] = {
    {"NoReportIdGetsZeroFirst", hidsim::VendorDescriptor(7), {1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"ReportIdKept", hidsim::VendorDescriptor(7, 5), {5, 1, 2, 3, 4, 5, 6, 7}, {5, 1, 2, 3, 4, 5, 6, 7}},
    {"ShortReportPadded", hidsim::VendorDescriptor(7), {9, 9}, {0, 9, 9, 0, 0, 0, 0, 0}},
    {"LongReportCut", hidsim::VendorDescriptor(3), {1, 2, 3, 4, 5}, {0, 1, 2, 3}},
    {"ShorterNumberedReportPadded", hidsim::VendorDescriptor(4, 2), {2, 0xFF}, {2, 0xFF, 0, 0, 0}},
    {"BootMouse", hidsim::BootMouseDescriptor(), {0x01, 0x7F, 0x81}, {0, 0x01, 0x7F, 0x81}},
    {"LongerThanEightBytes", hidsim::VendorDescriptor(20),
     Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
     Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
};

class ReadLayout : public HidTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(ReadLayout, IsTheWindowsOne) {
  const LayoutCase& c = GetParam();
  hidsim::Device device = hidsim::AddDevice({.descriptor = c.descriptor});
  HANDLE handle = Open(device.Path());
  HIDP_CAPS caps{};
  ASSERT_TRUE(Caps(handle, caps));
  ASSERT_EQ(caps.InputReportByteLength, c.expected.size());

  device.QueueReport(c.sent);
  // A larger buffer than needed: ReadFile writes the report length and no further.
  Bytes buffer(c.expected.size() + 4, 0xEE);
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr));
  EXPECT_EQ(read, c.expected.size());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + read), c.expected);
  EXPECT_EQ(Bytes(buffer.begin() + read, buffer.end()), Bytes(4, 0xEE));
  CloseHandle(handle);
}

INSTANTIATE_TEST_SUITE_P(Reports, ReadLayout, testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidTest, ABufferShorterThanTheReportFailsAtOnce) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::VendorDescriptor(7)});
  HANDLE handle = Open(device.Path());
  uint8_t buffer[7];
  DWORD read = 1;
  // Nothing is queued: the call must fail without waiting for a report.
  EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
  EXPECT_EQ(read, 0u);
  CloseHandle(handle);
}

TEST_F(HidTest, ADeviceWithoutInputReportsCannotBeRead) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::VendorDescriptor(0)});
  HANDLE handle = Open(device.Path());
  uint8_t buffer[8];
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(handle);
}

TEST_F(HidTest, QueuedFailuresAndReportsComeInOrder) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::VendorDescriptor(1)});
  HANDLE handle = Open(device.Path());
  device.QueueReport({7});
  device.QueueFailure(ERROR_GEN_FAILURE);
  device.QueueReport({8});
  uint8_t buffer[2];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(handle, buffer, 2, &read, nullptr));
  EXPECT_EQ(buffer[1], 7);
  EXPECT_FALSE(ReadFile(handle, buffer, 2, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  ASSERT_TRUE(ReadFile(handle, buffer, 2, &read, nullptr));
  EXPECT_EQ(buffer[1], 8);
  device.FailAllReads(ERROR_GEN_FAILURE);
  device.QueueReport({9});
  EXPECT_FALSE(ReadFile(handle, buffer, 2, &read, nullptr));
  device.FailAllReads(ERROR_SUCCESS);
  ASSERT_TRUE(ReadFile(handle, buffer, 2, &read, nullptr));
  EXPECT_EQ(buffer[1], 9);
  CloseHandle(handle);
}

TEST_F(HidTest, AGeneratorAlwaysHasTheNextReportReady) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::VendorDescriptor(3)});
  device.Generate([](uint64_t n, uint8_t* report, size_t length) {
    for (size_t i = 0; i < length; ++i) report[i] = static_cast<uint8_t>(n + i);
  }, 3);
  HANDLE handle = Open(device.Path());
  for (uint8_t n = 0; n < 3; ++n) {
    uint8_t buffer[4];
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(handle, buffer, 4, &read, nullptr));
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0, n, static_cast<uint8_t>(n + 1), static_cast<uint8_t>(n + 2)}));
  }
  EXPECT_EQ(device.ReportsRead(), 3u);
  CloseHandle(handle);
}

// A read blocked on a silent device, on its own thread, ended from the test's thread.
struct PendingRead {
  HANDLE handle = nullptr;
  BOOL ok = TRUE;
  DWORD error = 0;
  HANDLE thread = nullptr;

  static DWORD WINAPI Run(LPVOID param) {
    auto* self = static_cast<PendingRead*>(param);
    std::array<uint8_t, 16> buffer{};
    DWORD read = 0;
    self->ok = ReadFile(self->handle, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr);
    self->error = GetLastError();
    return 0;
  }
  void Start(HANDLE h) {
    handle = h;
    thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }
  // A cancel reaches only a read already blocked in the system, and the bus sees the read a
  // moment before it gets there on Windows: cancel until the read has ended, as the program
  // does. True when some cancel found the read.
  template <class Cancel>
  bool CancelUntilEnded(Cancel cancel) {
    bool found = false;
    for (int i = 0; i < 500; ++i) {
      found |= cancel() != FALSE;
      if (WaitForSingleObject(thread, 10) == WAIT_OBJECT_0) break;
    }
    return found;
  }
  bool Finish() {
    const bool ended = WaitForSingleObject(thread, 5000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
  }
};

enum class End { CancelSynchronousIo, CancelIoEx, CloseHandle, RemoveDevice };

struct EndCase {
  const char* name;
  End end;
  DWORD error;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class BlockedRead : public HidTest, public testing::WithParamInterface<EndCase> {};

TEST_P(BlockedRead, EndsPromptlyWithTheWindowsError) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::VendorDescriptor(7)});
  HANDLE handle = Open(device.Path());
  PendingRead read;
  read.Start(handle);
  ASSERT_TRUE(device.AwaitWaitingReads(1));
  switch (GetParam().end) {
    case End::CancelSynchronousIo:
      EXPECT_TRUE(read.CancelUntilEnded([&] { return CancelSynchronousIo(read.thread); }));
      break;
    case End::CancelIoEx:
      EXPECT_TRUE(read.CancelUntilEnded([&] { return CancelIoEx(handle, nullptr); }));
      break;
    case End::CloseHandle:
      EXPECT_TRUE(CloseHandle(handle));
      break;
    case End::RemoveDevice:
      device.Remove();
      break;
  }
  ASSERT_TRUE(read.Finish());
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, GetParam().error);

  if (GetParam().end != End::CloseHandle) {
    // The handle still works as before: a cancelled read spoils nothing, a removed device
    // fails every later read at once.
    device.QueueReport({1, 2, 3, 4, 5, 6, 7});
    uint8_t buffer[8];
    DWORD n = 0;
    const bool removed = GetParam().end == End::RemoveDevice;
    EXPECT_EQ(ReadFile(handle, buffer, 8, &n, nullptr) != FALSE, !removed);
    if (removed) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    }
    CloseHandle(handle);
  }
  EXPECT_EQ(device.OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, BlockedRead,
                         testing::Values(EndCase{"CancelSynchronousIo", End::CancelSynchronousIo, ERROR_OPERATION_ABORTED},
                                         EndCase{"CancelIoEx", End::CancelIoEx, ERROR_OPERATION_ABORTED},
                                         EndCase{"CloseHandle", End::CloseHandle, ERROR_OPERATION_ABORTED},
                                         EndCase{"RemoveDevice", End::RemoveDevice, ERROR_DEVICE_NOT_CONNECTED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidTest, ACancelWithNoReadPendingFailsAndSparesTheNextRead) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::VendorDescriptor(1)});
  HANDLE handle = Open(device.Path());
  SetLastError(0);
  // Windows answers FALSE with ERROR_NOT_FOUND for a handle with nothing to cancel, and so
  // do our layer and Wine 10. Wine 8 (Debian 12's) answers TRUE, for a plain file's handle
  // too; no Wine between the two has been tried, so all of them are let off alike.
  const int wine = conform::WineMajorVersion();
  if (wine != 0 && wine < 10) {
    EXPECT_TRUE(CancelIoEx(handle, nullptr));
  } else {
    EXPECT_FALSE(CancelIoEx(handle, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  }
  SetLastError(0);
  EXPECT_FALSE(CancelSynchronousIo(GetCurrentThread()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  device.QueueReport({4});
  uint8_t buffer[2] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(handle, buffer, 2, &read, nullptr));
  EXPECT_EQ(buffer[1], 4);
  CloseHandle(handle);
}

TEST_F(HidTest, OpeningWhatIsNotThereOrRefusedFailsWithTheReason) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::VendorDescriptor(1), .opens = {ERROR_ACCESS_DENIED}});
  SetLastError(0);
  EXPECT_EQ(Open(device.Path()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE second = Open(device.Path());
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
  device.Remove();
  SetLastError(0);
  EXPECT_EQ(Open(device.Path()), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(HidTest, AReadOnAnotherHandleOfTheDeviceIsNotCancelled) {
  hidsim::Device device = hidsim::AddDevice({.descriptor = hidsim::VendorDescriptor(7)});
  HANDLE first = Open(device.Path());
  HANDLE second = Open(device.Path());
  PendingRead a, b;
  a.Start(first);
  b.Start(second);
  ASSERT_TRUE(device.AwaitWaitingReads(2));
  EXPECT_TRUE(a.CancelUntilEnded([&] { return CancelIoEx(first, nullptr); }));
  ASSERT_TRUE(a.Finish());
  EXPECT_EQ(a.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  device.QueueReport({1});
  ASSERT_TRUE(b.Finish());
  EXPECT_TRUE(b.ok);
  CloseHandle(first);
  CloseHandle(second);
}

}  // namespace
