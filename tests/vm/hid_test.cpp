// SPDX-License-Identifier: MIT
// The device layer over hidraw against the real kernel: nodes made by vantrel-virtual-device,
// seen through SetupDi*, HidD_*, HidP_GetCaps, CreateFileA, ReadFile and the cancel calls
// exactly as the program sees them.
#include "processes.h"

#include <hidpi.h>
#include <hidsdi.h>
#include <setupapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <hidraw/device_hints.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <sstream>

namespace {

using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

// Hex text handed to the tool through --descriptor. The keyboard row of HidrawCaps states the
// usages and lengths expected for this text, so the two have to change together.
const char* const kBootKeyboard =
    "05 01 09 06 a1 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 01"
    " 95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 01 95 06 75 08 15 00 25 65 05 07"
    " 19 00 29 65 81 00 c0";
// Vendor page, report 1 of 4 bytes and report 2 of 10 bytes, plus a 2-byte feature report 3.
const char* const kTwoReports =
    "06 00 ff 09 01 a1 01 15 00 26 ff 00 75 08"
    " 85 01 95 04 09 01 81 02"
    " 85 02 95 0a 09 02 81 02"
    " 85 03 95 02 09 03 b1 02 c0";

// Returns the paths in the order the enumeration yields them, because the tests compare the list
// exactly, order included. A hidraw node that a test did not create would therefore break those
// comparisons. If the device set cannot be opened the list is empty, which looks the same as no
// devices.
std::vector<std::string> EnumeratePaths() {
  std::vector<std::string> paths;
  GUID guid;
  HidD_GetHidGuid(&guid);
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return paths;
  // There is no count to loop up to: the index rises until the call fails, and the check on the
  // error code tells the normal end of the list from a real failure.
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &iface)) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
      break;
    }
    DWORD required = 0;
    // With no buffer this call is expected to fail. It is made for the size it writes to required,
    // so its result is not checked.
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &required, nullptr);
    // The added structure size keeps the write to cbSize below inside the buffer even if required
    // stayed 0.
    std::vector<char> storage(required + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    // cbSize is the size of the fixed structure, not of the buffer. The buffer's length goes into
    // the call separately, as required.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, required, nullptr, nullptr))
      paths.emplace_back(detail->DevicePath);
  }
  // The paths are already copied into strings, so nothing returned points into the set once it is
  // destroyed.
  SetupDiDestroyDeviceInfoList(set);
  return paths;
}

// Turns "/dev/hidraw10" into 10, so that nodes can be sorted by number. The path must begin with
// that prefix, since its length is skipped unchecked.
int Minor(const std::string& path) { return std::atoi(path.c_str() + std::strlen("/dev/hidraw")); }

// Owns one open handle for a scope. The flags argument is 0, without FILE_FLAG_OVERLAPPED, so
// ReadFile on it is synchronous and can block. Do not copy it: each copy's destructor would close
// the same handle.
struct Handle {
  HANDLE h;
  explicit Handle(const std::string& path)
      : h(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr)) {}
  ~Handle() {
    if (ok()) CloseHandle(h);
  }
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null; null is refused as well, so the
  // destructor closes neither.
  bool ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// Gives nullopt when either the preparsed data or the capabilities cannot be had, so callers must
// test the result before using it.
std::optional<HIDP_CAPS> Caps(HANDLE h) {
  PHIDP_PREPARSED_DATA data = nullptr;
  if (!HidD_GetPreparsedData(h, &data)) return std::nullopt;
  HIDP_CAPS caps{};
  NTSTATUS st = HidP_GetCaps(data, &caps);
  // Freed before the status is looked at, so the failing path does not leak it. caps is a separate
  // structure and stays valid.
  HidD_FreePreparsedData(data);
  if (st != HIDP_STATUS_SUCCESS) return std::nullopt;
  return caps;
}

// The error code means something only when ok is false; after a failed read data is empty.
struct ReadResult {
  BOOL ok;
  DWORD error;
  Bytes data;
};

// One synchronous read with 16 guard bytes behind the permitted length. For length 3 the buffer
// has 19 bytes, and bytes 3 to 18 must still be 0xAA afterwards. It runs on reader threads too and
// takes the error there, because GetLastError is kept per thread.
ReadResult Read(HANDLE h, DWORD length) {
  Bytes buf(length + 16, 0xAA);
  DWORD got = 0;
  // Clears what an earlier call left behind, so that the recorded error belongs to this read.
  SetLastError(0);
  BOOL ok = ReadFile(h, buf.data(), length, &got, nullptr);
  // Taken straight after ReadFile, before another call can change it.
  DWORD err = GetLastError();
  EXPECT_TRUE(std::all_of(buf.begin() + length, buf.end(), [](unsigned char c) { return c == 0xAA; }))
      << "ReadFile wrote past the length it was given";
  buf.resize(ok ? got : 0);
  return {ok, err, buf};
}

// Waits until thread `tid` of this process sleeps in poll(), where the layer waits for a
// report.
bool WaitUntilWaitingInPoll(pid_t tid) {
  // Rounds of 10 ms that add up to roughly the hang guard, after which the caller gets false
  // instead of waiting forever.
  for (int i = 0; i < vm::kHangGuardMs / 10; ++i) {
    if (vm::SleepsInPoll(std::to_string(tid))) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// A read on a thread of its own that a failing test cannot leave behind. A failed assertion
// returns while the read may still wait for a report that never comes, and joining it would
// hang the program until the VM's limit: instead the device is removed, which ends every read
// of it. A read that outlives even that ends the program with a message.
class PendingRead {
 public:
  PendingRead(vm::VirtualDevice& dev, HANDLE h, DWORD length) : dev_(dev) {
    result_ = std::async(std::launch::async, [this, h, length] {
      tid_ = gettid();
      return Read(h, length);
    });
    while (!tid_) std::this_thread::yield();
  }
  PendingRead(const PendingRead&) = delete;
  PendingRead& operator=(const PendingRead&) = delete;
  ~PendingRead() {
    if (!result_.valid() || result_.wait_for(0s) == std::future_status::ready) return;
    dev_.Remove();
    Release(result_.wait_for(vm::kHangGuard) == std::future_status::ready);
  }

  pid_t tid() const { return tid_; }
  bool Done() const { return result_.wait_for(0s) == std::future_status::ready; }
  // The read's result once it has ended within the hang guard.
  std::optional<ReadResult> Result() {
    if (result_.wait_for(vm::kHangGuard) != std::future_status::ready) return std::nullopt;
    return result_.get();
  }

  // Ends the program when a reader thread is still stuck after its device went.
  static void Release(bool ended) {
    if (ended) return;
    std::fprintf(stderr, "a read went on waiting after its device was removed; ending the program\n");
    std::_Exit(1);
  }

 private:
  vm::VirtualDevice& dev_;
  std::atomic<pid_t> tid_{0};
  std::future<ReadResult> result_;
};

// --- enumeration -------------------------------------------------------------------------

// Node numbers are reused lowest first, so after a removal the creation order and the node
// order differ; and with more than ten nodes, "hidraw10" sorts before "hidraw2" as text.
TEST(HidrawEnumeration, ListsEveryNodeInNodeNumberOrder) {
  // Eleven nodes have eleven different numbers, so at least one is 10 or higher and sorting by
  // text would give a wrong order.
  std::vector<std::unique_ptr<vm::VirtualDevice>> devs;
  for (int i = 0; i < 11; ++i) {
    devs.push_back(std::make_unique<vm::VirtualDevice>(
        std::vector<std::string>{"--vendor", "0x1234", "--product", std::to_string(i + 1)}));
    ASSERT_TRUE(devs.back()->ok());
  }
  std::string freed = devs[0]->node();
  devs[0]->Remove();
  vm::VirtualDevice ours;
  ASSERT_TRUE(ours.ok());
  // Checks the premise of the test: the device created last holds the number of the one created
  // first. Without that, creation order and node order would agree and the comparison would prove
  // less.
  EXPECT_EQ(ours.node(), freed);

  std::vector<std::string> expected = {ours.node()};
  // Starts at 1 because device 0 was removed and its node name now belongs to ours.
  for (size_t i = 1; i < devs.size(); ++i) expected.push_back(devs[i]->node());
  std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return Minor(a) < Minor(b); });
  EXPECT_EQ(EnumeratePaths(), expected);
}

TEST(HidrawEnumeration, OursFoundAfterOtherHidDevices) {
  vm::VirtualDevice keyboard({"--vendor", "0x046d", "--product", "0xc31c", "--descriptor", kBootKeyboard});
  vm::VirtualDevice mouse(vm::OtherMouse());
  // Same vendor as ours and a product one higher, 0x1981 against 0x1980, so a search that looked
  // at the vendor alone would stop here.
  vm::VirtualDevice otherProduct({"--vendor", "0x2702", "--product", "0x1981"});
  vm::VirtualDevice ours;
  ASSERT_TRUE(keyboard.ok() && mouse.ok() && otherProduct.ok() && ours.ok());

  std::vector<std::string> paths = EnumeratePaths();
  // Has to hold before the loop, since the identifiers are compared by position with the devices
  // in this order.
  ASSERT_EQ(paths, (std::vector<std::string>{keyboard.node(), mouse.node(), otherProduct.node(), ours.node()}));
  std::vector<std::pair<USHORT, USHORT>> ids;
  for (auto& p : paths) {
    Handle h(p);
    ASSERT_TRUE(h.ok()) << p;
    HIDD_ATTRIBUTES a{};
    a.Size = sizeof a;
    ASSERT_TRUE(HidD_GetAttributes(h.h, &a));
    ids.emplace_back(a.VendorID, a.ProductID);
  }
  EXPECT_EQ(ids, (std::vector<std::pair<USHORT, USHORT>>{
                     {0x046d, 0xc31c}, {0x046d, 0xc077}, {0x2702, 0x1981}, {0x2702, 0x1980}}));
}

TEST(HidrawEnumeration, RemovedNodeIsGoneFromTheNextSnapshot) {
  vm::VirtualDevice a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(EnumeratePaths(), (std::vector<std::string>{a.node(), b.node()}));
  a.Remove();
  EXPECT_EQ(EnumeratePaths(), (std::vector<std::string>{b.node()}));
  Handle h(a.node());
  // Read directly after the open and before the checks, which could otherwise disturb the error
  // code.
  DWORD error = GetLastError();
  EXPECT_FALSE(h.ok());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// --- attributes and capabilities ---------------------------------------------------------

struct AttributeCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and made of
  // letters, digits or underscores.
  const char* name;
  // The identifiers as text for the tool's command line. The numbers expected back are written out
  // separately below, so no conversion in the test can hide a wrong one.
  const char* vendor;
  const char* product;
  USHORT vendorId;
  USHORT productId;
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

class HidrawAttributes : public testing::TestWithParam<AttributeCase> {};

// hidraw hands the identifiers over as signed 16-bit values: the high half of the range
// must come back unsigned.
TEST_P(HidrawAttributes, IdentifiersAsTheDeviceStatesThem) {
  const AttributeCase& c = GetParam();
  vm::VirtualDevice dev({"--vendor", c.vendor, "--product", c.product});
  ASSERT_TRUE(dev.ok());
  Handle h(dev.node());
  ASSERT_TRUE(h.ok());
  HIDD_ATTRIBUTES a{};
  a.Size = sizeof a;
  ASSERT_TRUE(HidD_GetAttributes(h.h, &a));
  EXPECT_EQ(a.VendorID, c.vendorId);
  EXPECT_EQ(a.ProductID, c.productId);

  // The same handle has just answered with the right size, so the size is the one thing that can
  // make this call fail.
  HIDD_ATTRIBUTES wrong{};
  wrong.Size = sizeof wrong + 4;
  EXPECT_FALSE(HidD_GetAttributes(h.h, &wrong));
}

// As signed 16-bit values 0xffff is -1, 0x8000 is -32768 and 0xfffe is -2. The last row puts only
// the product in the high half, so each field is also tested apart from the other.
INSTANTIATE_TEST_SUITE_P(Kernel, HidrawAttributes,
                         testing::Values(AttributeCase{"ours", "0x2702", "0x1980", 0x2702, 0x1980},
                                         AttributeCase{"bothHighHalf", "0xffff", "0x8000", 0xffff, 0x8000},
                                         AttributeCase{"productHighHalf", "0x0001", "0xfffe", 0x0001, 0xfffe}),
                         [](const testing::TestParamInfo<AttributeCase>& i) { return std::string(i.param.name); });

struct CapsCase {
  const char* name;
  std::vector<std::string> options;
  // The three lengths are in bytes and include one byte for the report ID; a kind of report the
  // device lacks has length 0.
  USHORT usagePage, usage, input, output, feature;
};

void PrintTo(const CapsCase& c, std::ostream* os) { *os << c.name; }

class HidrawCaps : public testing::TestWithParam<CapsCase> {};

TEST_P(HidrawCaps, FromTheDescriptorTheKernelHandsOver) {
  const CapsCase& c = GetParam();
  vm::VirtualDevice dev(c.options);
  ASSERT_TRUE(dev.ok());
  Handle h(dev.node());
  ASSERT_TRUE(h.ok());
  auto caps = Caps(h.h);
  ASSERT_TRUE(caps);
  EXPECT_EQ(caps->UsagePage, c.usagePage);
  EXPECT_EQ(caps->Usage, c.usage);
  EXPECT_EQ(caps->InputReportByteLength, c.input);
  EXPECT_EQ(caps->OutputReportByteLength, c.output);
  EXPECT_EQ(caps->FeatureReportByteLength, c.feature);
}

// The ID byte counts even when the device does not number its reports: 8 data bytes give 9 with
// and without --report-id. With two input reports the longer one decides, 10 + 1 = 11, and the
// 2-byte feature report gives 3. The 300-byte row gives 301, a length that does not fit in one
// byte.
INSTANTIATE_TEST_SUITE_P(Kernel, HidrawCaps,
                         testing::Values(CapsCase{"vendor8", {"--length", "8"}, 0xff00, 1, 9, 0, 0},
                                         CapsCase{
                                             "vendor8id", {"--length", "8", "--report-id", "3"}, 0xff00, 1, 9, 0, 0},
                                         CapsCase{"vendor64", {"--length", "64"}, 0xff00, 1, 65, 0, 0},
                                         CapsCase{"vendor300", {"--length", "300"}, 0xff00, 1, 301, 0, 0},
                                         CapsCase{"twoReports", {"--descriptor", kTwoReports}, 0xff00, 1, 11, 0, 3},
                                         CapsCase{"keyboard", {"--descriptor", kBootKeyboard}, 0x01, 6, 9, 2, 0},
                                         CapsCase{"mouse", {"--descriptor", vm::kBootMouse}, 0x01, 2, 4, 0, 0}),
                         [](const testing::TestParamInfo<CapsCase>& i) { return std::string(i.param.name); });

// --- reading -----------------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  std::vector<std::string> options;
  Bytes sent;      // data bytes the device sends (after its report ID, if any)
  Bytes expected;  // what ReadFile returns
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class HidrawReadLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(HidrawReadLayout, OneWholeReportReportIdFirst) {
  const LayoutCase& c = GetParam();
  vm::VirtualDevice dev(c.options);
  ASSERT_TRUE(dev.ok());
  Handle h(dev.node());
  ASSERT_TRUE(h.ok());
  auto caps = Caps(h.h);
  ASSERT_TRUE(caps);
  // Keeps the table honest: a row's expected bytes must fill exactly one input report, padding
  // included, because that length is also what is asked of ReadFile.
  ASSERT_EQ(caps->InputReportByteLength, c.expected.size());
  // A second report right behind: nothing of the first may run into it.
  Bytes second = c.sent;
  // The first data byte is index 0 in what is sent but index 1 in what is read, behind the ID. {1,
  // 2, 254, 255} becomes {0x42, 2, 254, 255} and is expected as {0, 0x42, 2, 254, 255}.
  second[0] = 0x42;
  Bytes secondExpected = c.expected;
  secondExpected[1] = 0x42;
  ASSERT_TRUE(dev.Send(c.sent));
  // Both reports are queued before the first read. In the longNoId row the surplus 4, 5, 6 of the
  // first report must be dropped, not turn up at the start of the second read.
  ASSERT_TRUE(dev.Send(second));
  ReadResult r = Read(h.h, caps->InputReportByteLength);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data, c.expected);
  ReadResult next = Read(h.h, caps->InputReportByteLength);
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.data, secondExpected);
}

// In the smallerOfTwoIds row the 11 bytes are the ID, 4 data bytes and 6 zeros; largerOfTwoIds
// fills all 11 with its ID and 10 data bytes.
INSTANTIATE_TEST_SUITE_P(
    Kernel, HidrawReadLayout,
    testing::Values(LayoutCase{"noId", {"--length", "4"}, {1, 2, 254, 255}, {0, 1, 2, 254, 255}},
                    LayoutCase{"withId", {"--length", "4", "--report-id", "7"}, {1, 2, 254, 255}, {7, 1, 2, 254, 255}},
                    // Longer than the descriptor states: the kernel passes it on whole, the layer cuts.
                    LayoutCase{"longNoId", {"--length", "3"}, {1, 2, 3, 4, 5, 6}, {0, 1, 2, 3}},
                    LayoutCase{"longWithId", {"--length", "3", "--report-id", "9"}, {1, 2, 3, 4, 5, 6}, {9, 1, 2, 3}},
                    // A complete report shorter than the longest one: padded to the input report length.
                    LayoutCase{"smallerOfTwoIds",
                               {"--descriptor", kTwoReports, "--report-id", "1"},
                               {1, 2, 3, 4},
                               {1, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
                    LayoutCase{"largerOfTwoIds",
                               {"--descriptor", kTwoReports, "--report-id", "2"},
                               {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                               {2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
    [](const testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST(HidrawRead, BufferShorterThanTheReportFailsAtOnce) {
  vm::VirtualDevice dev({"--length", "8"});
  ASSERT_TRUE(dev.ok());
  Handle h(dev.node());
  ASSERT_TRUE(h.ok());
  auto start = std::chrono::steady_clock::now();
  // Eight data bytes need a buffer of 9, so 8 is one too few. No report is ever sent: a layer that
  // waited first and checked the length later would hang here.
  ReadResult r = Read(h.h, 8);
  EXPECT_FALSE(r.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, vm::kHangGuard) << "the short read waited for a report";
}

TEST(HidrawRead, BlocksUntilAReportArrives) {
  vm::VirtualDevice dev({"--length", "2"});
  ASSERT_TRUE(dev.ok());
  Handle h(dev.node());
  ASSERT_TRUE(h.ok());
  PendingRead reader(dev, h.h, 3);
  EXPECT_TRUE(WaitUntilWaitingInPoll(reader.tid()));
  std::this_thread::sleep_for(200ms);
  ASSERT_FALSE(reader.Done()) << "ReadFile returned without a report";
  ASSERT_TRUE(dev.Send({0x10, 0x20}));
  std::optional<ReadResult> r = reader.Result();
  ASSERT_TRUE(r) << "the read went on waiting after the report";
  ASSERT_TRUE(r->ok) << r->error;
  EXPECT_EQ(r->data, (Bytes{0, 0x10, 0x20}));
}

TEST(HidrawRead, TwoHandlesOfOneDeviceEachGetTheReport) {
  vm::VirtualDevice dev({"--length", "2"});
  ASSERT_TRUE(dev.ok());
  // Both handles are opened before the report is sent, because hidraw queues a report for the
  // files open at that moment. Each has its own queue, so reading from one takes nothing from the
  // other.
  Handle a(dev.node()), b(dev.node());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.h, b.h);
  ASSERT_TRUE(dev.Send({5, 6}));
  EXPECT_EQ(Read(a.h, 3).data, (Bytes{0, 5, 6}));
  EXPECT_EQ(Read(b.h, 3).data, (Bytes{0, 5, 6}));
}

enum class CancelBy { CancelIoEx, CancelSynchronousIo };

const char* CancelName(CancelBy by) { return by == CancelBy::CancelIoEx ? "CancelIoEx" : "CancelSynchronousIo"; }
void PrintTo(CancelBy by, std::ostream* os) { *os << CancelName(by); }

class HidrawCancel : public testing::TestWithParam<CancelBy> {};

// Shared between the test and its reader thread. tid is atomic because the test polls it while the
// thread runs; result is plain and may be read only after the thread has ended.
struct ThreadRead {
  HANDLE file;
  ReadResult result;
  std::atomic<pid_t> tid{0};
};

// Started with CreateThread because CancelSynchronousIo needs a thread handle. The exit code is
// always 0; the outcome of the read travels in result.
DWORD WINAPI ReadThread(LPVOID p) {
  auto* t = static_cast<ThreadRead*>(p);
  t->tid = gettid();
  t->result = Read(t->file, 3);
  return 0;
}

TEST_P(HidrawCancel, PendingReadFailsAborted) {
  vm::VirtualDevice dev({"--length", "2"});
  ASSERT_TRUE(dev.ok());
  Handle h(dev.node());
  ASSERT_TRUE(h.ok());
  ThreadRead t{h.h, {}};
  HANDLE thread = CreateThread(nullptr, 0, ReadThread, &t, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (!t.tid) std::this_thread::yield();
  EXPECT_TRUE(WaitUntilWaitingInPoll(t.tid));
  ASSERT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  if (GetParam() == CancelBy::CancelIoEx)
    EXPECT_TRUE(CancelIoEx(h.h, nullptr));
  else
    EXPECT_TRUE(CancelSynchronousIo(thread));
  DWORD w = WaitForSingleObject(thread, vm::kHangGuardMs);
  if (w != WAIT_OBJECT_0) {
    dev.Remove();  // free the reader before failing
    PendingRead::Release(WaitForSingleObject(thread, vm::kHangGuardMs) == WAIT_OBJECT_0);
  }
  CloseHandle(thread);
  ASSERT_EQ(w, static_cast<DWORD>(WAIT_OBJECT_0)) << "the cancelled read went on waiting";
  EXPECT_FALSE(t.result.ok);
  EXPECT_EQ(t.result.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  // The handle stays usable for the next read.
  ASSERT_TRUE(dev.Send({3, 4}));
  ReadResult again = Read(h.h, 3);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.data, (Bytes{0, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Kernel, HidrawCancel, testing::Values(CancelBy::CancelIoEx, CancelBy::CancelSynchronousIo),
                         [](const testing::TestParamInfo<CancelBy>& i) { return std::string(CancelName(i.param)); });

TEST(HidrawRead, RemovedDeviceFailsTheWaitingReadAtOnce) {
  vm::VirtualDevice dev({"--length", "2"});
  ASSERT_TRUE(dev.ok());
  Handle h(dev.node());
  ASSERT_TRUE(h.ok());
  PendingRead reader(dev, h.h, 3);
  EXPECT_TRUE(WaitUntilWaitingInPoll(reader.tid()));
  dev.Remove();
  // No report ever comes: the read can only end because the device went.
  std::optional<ReadResult> r = reader.Result();
  ASSERT_TRUE(r) << "the read outlived the device";
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));

  auto start = std::chrono::steady_clock::now();
  ReadResult later = Read(h.h, 3);
  EXPECT_FALSE(later.ok);
  EXPECT_EQ(later.error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  HIDD_ATTRIBUTES a{};
  a.Size = sizeof a;
  EXPECT_FALSE(HidD_GetAttributes(h.h, &a));
  EXPECT_LT(std::chrono::steady_clock::now() - start, vm::kHangGuard);
}

// --- permission --------------------------------------------------------------------------

// Run as the unprivileged user in a fresh process (the hint is once per process): search
// twice the way the program does, opening every interface, and report how our node's opens
// failed. Exit status 0 when both failed with ERROR_ACCESS_DENIED and the other node was
// refused too.
int UnprivilegedChild(const std::string& ours, const std::string& other) {
  int denied = 0, otherRefused = 0;
  // Each round enumerates afresh, and a node is counted at most once per round, so full marks are
  // 2 and 2.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& path : EnumeratePaths()) {
      SetLastError(0);
      HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
      DWORD err = GetLastError();
      // A node that could be opened is closed and not counted, which leaves its count short and
      // makes the exit status nonzero.
      if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        continue;
      }
      if (path == ours && err == ERROR_ACCESS_DENIED) ++denied;
      if (path == other && err == ERROR_ACCESS_DENIED) ++otherRefused;
    }
  }
  // The failure status carries both counts: subtract 10, then divide by 3. With ours denied twice
  // and the other once it is 10 + 6 + 1 = 17; an empty enumeration gives 10.
  return denied == 2 && otherRefused == 2 ? 0 : 10 + denied * 3 + otherRefused;
}

// Run in a fresh process, as the user above: two searches, as the program makes them, while
// only devices that are not ours are present.
int AbsentChild() {
  const size_t first = EnumeratePaths().size(), second = EnumeratePaths().size();
  return first >= 2 && second == first ? 0 : 1;
}

// This program states a device, as the program does, with words of its own: the one line
// the layer has it say is then known to the letter.
void TellNoAccess(const char* path) { std::fprintf(stderr, "no access to %s\n", path); }
void TellAbsent() { std::fprintf(stderr, "no device of ours\n"); }

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(HidrawPermission, NodeWithoutAccessFailsAndHintsOnce) {
  passwd* pw = getpwnam("tester");
  ASSERT_NE(pw, nullptr) << "no unprivileged user in /etc/passwd";
  vm::VirtualDevice other(vm::OtherMouse());
  vm::VirtualDevice ours;
  ASSERT_TRUE(other.ok() && ours.ok());
  struct stat st;
  ASSERT_EQ(stat(ours.node().c_str(), &st), 0);
  ASSERT_EQ(st.st_mode & 0006, 0u) << "the node is open to everyone; nothing to test";

  vm::ChildRun child = vm::RunSelfAs(*pw, {"--unprivileged-child", ours.node(), other.node()});
  const std::string& text = child.standardError;
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0) << "child status " << WEXITSTATUS(child.status) << ", stderr:\n" << text;

  // Our device is there, so nothing says it is absent.
  const std::vector<std::string> lines = LinesOf(text);
  ASSERT_EQ(lines.size(), 1u) << text;
  EXPECT_EQ(lines[0], "no access to " + ours.node());
}

// With other devices present, among them one of our vendor's, the searches say once that ours
// is absent. Nothing is opened for that: the user need not have access to any node.
TEST(HidrawAbsence, SearchesWithoutOurDeviceHintOnce) {
  passwd* pw = getpwnam("tester");
  ASSERT_NE(pw, nullptr) << "no unprivileged user in /etc/passwd";
  vm::VirtualDevice mouse(vm::OtherMouse());
  vm::VirtualDevice otherProduct({"--vendor", "0x2702", "--product", "0x1981"});
  ASSERT_TRUE(mouse.ok() && otherProduct.ok());

  vm::ChildRun child = vm::RunSelfAs(*pw, {"--absent-child"});
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0) << "the searches did not list both devices; stderr:\n"
                                          << child.standardError;
  EXPECT_EQ(LinesOf(child.standardError), std::vector<std::string>{"no device of ours"}) << child.standardError;
}

}  // namespace

extern const hidraw::DeviceHints hidraw::kDeviceHints{0x2702, 0x1980, TellNoAccess, TellAbsent};

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--unprivileged-child") return UnprivilegedChild(argv[2], argv[3]);
  if (argc == 2 && std::string(argv[1]) == "--absent-child") return AbsentChild();
  // Line by line, so that a test that hangs until the VM's time limit still shows how far
  // it got.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
