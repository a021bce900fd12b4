// SPDX-License-Identifier: MIT
// Report descriptors, as the Device Class Definition for HID 1.11 (section 6.2.2) lays them
// out: a sequence of short items (one prefix byte: tag, type, data size 0/1/2/4) and long
// items (prefix 0xFE, data size, tag), where main items (Input, Output, Feature,
// Collection, End Collection) act on the state that global and local items have set.
#include "descriptor.h"

#include <array>
#include <map>

namespace hid {

namespace {

enum class ItemType : uint8_t { Main = 0, Global = 1, Local = 2, Reserved = 3 };

// Main item tags.
constexpr uint8_t kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC;
// Global item tags.
constexpr uint8_t kUsagePage = 0x0, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA,
                  kPop = 0xB;
// Local item tags.
constexpr uint8_t kUsage = 0x0;

constexpr uint8_t kLongItemPrefix = 0xFE;
// A report of more bytes than this, plus its ID byte, would not fit HIDP_CAPS' 16 bits.
constexpr uint64_t kMaxReportBits = 65534u * 8u;
// Deeper Push nesting than any real device uses is treated as hostile.
constexpr size_t kMaxGlobalStack = 32;

struct Item {
  ItemType type;
  uint8_t tag;
  uint8_t size;   // bytes of data: 0, 1, 2 or 4
  uint32_t data;  // little-endian, zero-extended
};

// The state that Global items set; Push and Pop save and restore all of it.
struct GlobalState {
  uint16_t usagePage = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

enum ReportKind { kInputReport, kOutputReport, kFeatureReport, kReportKinds };

class Parser {
 public:
  Parser(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

  std::optional<ReportCaps> Run() {
    while (at_ < end_) {
      if (*at_ == kLongItemPrefix) {
        if (!SkipLongItem()) return std::nullopt;
        continue;
      }
      Item item{};
      if (!ReadShortItem(item) || !Apply(item)) return std::nullopt;
    }
    if (depth_ != 0 || caps_.collections == 0) return std::nullopt;
    return Finish();
  }

 private:
  // Long item (6.2.2.3): bDataSize, bLongItemTag, then the data. No long item tags are
  // defined, so the data is skipped whole.
  bool SkipLongItem() {
    if (end_ - at_ < 3) return false;
    const size_t dataSize = at_[1];
    if (static_cast<size_t>(end_ - at_) - 3 < dataSize) return false;
    at_ += 3 + dataSize;
    return true;
  }

  // Short item (6.2.2.2): bSize in bits 0-1 (3 meaning four bytes), bType in bits 2-3,
  // bTag in bits 4-7, then the data, least significant byte first.
  bool ReadShortItem(Item& item) {
    const uint8_t prefix = *at_++;
    static constexpr std::array<uint8_t, 4> kSizes{0, 1, 2, 4};
    item.size = kSizes[prefix & 0x3];
    item.type = static_cast<ItemType>((prefix >> 2) & 0x3);
    item.tag = prefix >> 4;
    if (static_cast<size_t>(end_ - at_) < item.size) return false;
    item.data = 0;
    for (uint8_t i = 0; i < item.size; ++i) item.data |= static_cast<uint32_t>(at_[i]) << (8 * i);
    at_ += item.size;
    return true;
  }

  bool Apply(const Item& item) {
    switch (item.type) {
      case ItemType::Main:
        return ApplyMain(item);
      case ItemType::Global:
        return ApplyGlobal(item);
      case ItemType::Local:
        ApplyLocal(item);
        return true;
      case ItemType::Reserved:
        return true;  // no reserved items are defined; skipped like unknown tags
    }
    return true;
  }

  bool ApplyMain(const Item& item) {
    bool ok = true;
    switch (item.tag) {
      case kInput:
        ok = OnDataItem(kInputReport);
        break;
      case kOutput:
        ok = OnDataItem(kOutputReport);
        break;
      case kFeature:
        ok = OnDataItem(kFeatureReport);
        break;
      case kCollection:
        OnCollection();
        break;
      case kEndCollection:
        ok = OnEndCollection();
        break;
      default:
        break;
    }
    // Local items apply to the next main item only (6.2.2.8).
    usageSet_ = false;
    return ok;
  }

  bool ApplyGlobal(const Item& item) {
    switch (item.tag) {
      case kUsagePage:
        global_.usagePage = static_cast<uint16_t>(item.data);
        return true;
      case kReportSize:
        global_.reportSize = item.data;
        return true;
      case kReportId:
        return OnReportId(item.data);
      case kReportCount:
        global_.reportCount = item.data;
        return true;
      case kPush:
        return OnPush();
      case kPop:
        return OnPop();
      default:
        return true;  // logical/physical extents, units: no bearing on report lengths
    }
  }

  // Usage (6.2.2.8): a four-byte usage carries its own usage page in the high half.
  void ApplyLocal(const Item& item) {
    if (item.tag != kUsage || usageSet_) return;
    usageSet_ = true;
    if (item.size == 4) {
      usagePage_ = static_cast<uint16_t>(item.data >> 16);
      usage_ = static_cast<uint16_t>(item.data);
    } else {
      usagePage_ = global_.usagePage;
      usage_ = static_cast<uint16_t>(item.data);
    }
  }

  // Input, Output, Feature (6.2.2.4): Report Size x Report Count bits join the current report.
  bool OnDataItem(ReportKind kind) {
    const uint64_t bits = static_cast<uint64_t>(global_.reportSize) * global_.reportCount;
    uint64_t& total = bits_[kind][global_.reportId];
    total += bits;
    return total <= kMaxReportBits;
  }

  // Collection (6.2.2.6): the first one at the outermost level names the device.
  void OnCollection() {
    if (depth_ == 0 && caps_.collections == 0) {
      caps_.usagePage = usageSet_ ? usagePage_ : global_.usagePage;
      caps_.usage = usageSet_ ? usage_ : 0;
    }
    if (caps_.collections < UINT16_MAX) ++caps_.collections;
    ++depth_;
  }

  // End Collection: must close one that is open.
  bool OnEndCollection() {
    if (depth_ == 0) return false;
    --depth_;
    return true;
  }

  // Report ID (6.2.2.7): 0 is reserved, and the prefix of a report is one byte.
  bool OnReportId(uint32_t id) {
    if (id == 0 || id > 255) return false;
    global_.reportId = static_cast<uint8_t>(id);
    caps_.usesReportIds = true;
    return true;
  }

  // Push / Pop: a stack of the whole global state.
  bool OnPush() {
    if (stackDepth_ == kMaxGlobalStack) return false;
    stack_[stackDepth_++] = global_;
    return true;
  }
  bool OnPop() {
    if (stackDepth_ == 0) return false;
    global_ = stack_[--stackDepth_];
    return true;
  }

  ReportCaps Finish() {
    uint16_t* lengths[kReportKinds] = {&caps_.inputLength, &caps_.outputLength, &caps_.featureLength};
    for (int kind = 0; kind < kReportKinds; ++kind) {
      uint64_t longest = 0;
      bool any = false;
      for (const auto& [id, bits] : bits_[kind]) {
        any = true;
        longest = std::max(longest, (bits + 7) / 8);
      }
      *lengths[kind] = any ? static_cast<uint16_t>(longest + 1) : 0;
    }
    return caps_;
  }

  const uint8_t* at_;
  const uint8_t* const end_;
  GlobalState global_;
  std::array<GlobalState, kMaxGlobalStack> stack_{};
  size_t stackDepth_ = 0;
  bool usageSet_ = false;
  uint16_t usagePage_ = 0;
  uint16_t usage_ = 0;
  uint32_t depth_ = 0;
  std::map<uint8_t, uint64_t> bits_[kReportKinds];  // report ID -> bits, per kind
  ReportCaps caps_;
};

}  // namespace

std::optional<ReportCaps> ParseReportDescriptor(const uint8_t* data, size_t size) {
  if (data == nullptr) return std::nullopt;
  return Parser(data, size).Run();
}

}  // namespace hid
