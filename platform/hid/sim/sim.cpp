// SPDX-License-Identifier: MIT
// The simulated bus: devices described through hidsim.h, journalled as the program uses them.
#include <hidsim/hidsim.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "bus.h"

namespace hidsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPathPrefix = "/dev/hidraw";

struct QueuedItem {
  std::vector<uint8_t> report;
  DWORD error = ERROR_SUCCESS;  // a queued failure when not ERROR_SUCCESS
};

}  // namespace

struct Device::State {
  DeviceSpec desc;
  int minor = 0;
  std::string path;
  uint64_t epoch = 0;  // the bus's Reset() count when the device was added

  // Everything below is guarded by mutex; changed is notified on every change.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool present = true;
  std::deque<QueuedItem> queue;
  DWORD failAll = ERROR_SUCCESS;
  Generator generator;
  std::vector<uint8_t> generated;  // sized once by Generate()
  std::chrono::microseconds interval{};
  uint64_t sequence = 0;
  Clock::time_point lastReport{};
  size_t opensTried = 0;
  int openCount = 0;
  int waiting = 0;
  uint64_t reportsRead = 0;
};

namespace {

class SimBus;
SimBus& Sim();

class SimBus : public hid::Bus, private hid::BusObserver {
 public:
  SimBus() { SetObserver(this); }

  const char* PathPrefix() const override { return kPathPrefix; }

  std::vector<std::string> List() override {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Device::State>> present;
    for (const auto& device : devices_)
      if (Present(*device)) present.push_back(device);
    std::sort(present.begin(), present.end(), [](const auto& a, const auto& b) { return a->minor < b->minor; });
    std::vector<std::string> paths;
    for (const auto& device : present) paths.push_back(device->path);
    NoteLocked({JournalEntry::Kind::Snapshot, static_cast<uint32_t>(paths.size()), {}, ERROR_SUCCESS});
    return paths;
  }

  std::unique_ptr<hid::Node> Open(const char* path) override;

  // What the program does with the snapshots and preparsed data, for the journal.
  void Enumerated(uint32_t index, const std::string* path) override {
    std::lock_guard lock(mutex_);
    NoteLocked({JournalEntry::Kind::Enumerate, index, path ? *path : std::string(), ERROR_SUCCESS});
  }

  void SnapshotDestroyed(uint32_t count) override {
    std::lock_guard lock(mutex_);
    NoteLocked({JournalEntry::Kind::Destroy, count, {}, ERROR_SUCCESS});
  }

  void PreparsedFreed(const std::string& path) override {
    std::lock_guard lock(mutex_);
    NoteLocked({JournalEntry::Kind::FreePreparsed, 0, path, ERROR_SUCCESS});
  }

  // For the journal entries of nodes: only while their device belongs to this epoch.
  void Note(uint64_t epoch, JournalEntry entry) {
    std::lock_guard lock(mutex_);
    if (epoch == epoch_) NoteLocked(std::move(entry));
  }

  Device::State* Add(const DeviceSpec& desc, std::shared_ptr<Device::State>& out) {
    std::lock_guard lock(mutex_);
    int minor = desc.minor;
    if (minor < 0) minor = nextMinor_;
    for (const auto& device : devices_)
      if (device->minor == minor && Present(*device)) {
        std::fprintf(stderr, "hidsim: minor %d is already in use\n", minor);
        std::abort();
      }
    nextMinor_ = std::max(nextMinor_, minor + 1);
    auto state = std::make_shared<Device::State>();
    state->desc = desc;
    state->minor = minor;
    state->path = kPathPrefix + std::to_string(minor);
    state->epoch = epoch_;
    devices_.push_back(state);
    out = state;
    return state.get();
  }

  void Reset() {
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_) Unplug(*device);
    devices_.clear();
    journal_.clear();
    nextMinor_ = 0;
    ++epoch_;
  }

  static void Unplug(Device::State& device) {
    std::lock_guard lock(device.mutex);
    device.present = false;
    device.changed.notify_all();
  }

  std::vector<JournalEntry> Journal() {
    std::lock_guard lock(mutex_);
    return journal_;
  }
  void ClearJournal() {
    std::lock_guard lock(mutex_);
    journal_.clear();
  }

 private:
  static bool Present(const Device::State& device) {
    std::lock_guard lock(device.mutex);
    return device.present;
  }
  void NoteLocked(JournalEntry entry) { journal_.push_back(std::move(entry)); }

  std::mutex mutex_;  // taken before any device's mutex, never after
  std::vector<std::shared_ptr<Device::State>> devices_;
  std::vector<JournalEntry> journal_;
  int nextMinor_ = 0;
  uint64_t epoch_ = 0;
};

SimBus& Sim() {
  static SimBus* bus = new SimBus;  // readers may outlive static destruction
  return *bus;
}

class SimNode : public hid::Node {
 public:
  explicit SimNode(std::shared_ptr<Device::State> device) : device_(std::move(device)) {}
  ~SimNode() override { Close(); }

  bool GetAttributes(hid::Attributes& out) override {
    Sim().Note(device_->epoch, {JournalEntry::Kind::Attributes, 0, device_->path, ERROR_SUCCESS});
    if (!StillPresent()) return false;
    out = {device_->desc.vendor, device_->desc.product, device_->desc.version};
    return true;
  }

  bool GetReportDescriptor(std::vector<uint8_t>& out) override {
    Sim().Note(device_->epoch, {JournalEntry::Kind::Descriptor, 0, device_->path, ERROR_SUCCESS});
    if (!StillPresent()) return false;
    out = device_->desc.descriptor;
    return true;
  }

  bool ReadReport(hid::IoRequest& io, uint8_t* buffer, size_t capacity, size_t* length) override {
    Device::State& d = *device_;
    std::unique_lock lock(d.mutex);
    for (;;) {
      if (io.Cancelled()) return Fail(ERROR_OPERATION_ABORTED);
      if (!d.present) return Fail(ERROR_DEVICE_NOT_CONNECTED);
      if (d.failAll != ERROR_SUCCESS) return Fail(d.failAll);
      if (!d.queue.empty()) {
        QueuedItem item = std::move(d.queue.front());
        d.queue.pop_front();
        if (item.error != ERROR_SUCCESS) return Fail(item.error);
        return Deliver(item.report.data(), item.report.size(), buffer, capacity, length);
      }
      if (d.generator) {
        const Clock::time_point due = d.lastReport + d.interval;
        if (d.interval.count() == 0 || Clock::now() >= due) {
          d.generator(d.sequence++, d.generated.data(), d.generated.size());
          d.lastReport = d.interval.count() == 0 ? Clock::time_point{} : Clock::now();
          return Deliver(d.generated.data(), d.generated.size(), buffer, capacity, length);
        }
        ++d.waiting;
        d.changed.notify_all();
        d.changed.wait_until(lock, due);
        --d.waiting;
        continue;
      }
      ++d.waiting;
      d.changed.notify_all();
      d.changed.wait(lock);
      --d.waiting;
    }
  }

  void Cancel(hid::IoRequest&) override {
    std::lock_guard lock(device_->mutex);
    device_->changed.notify_all();
  }

  void Close() override {
    {
      std::lock_guard lock(device_->mutex);
      if (closed_) return;
      closed_ = true;
      --device_->openCount;
      device_->changed.notify_all();
    }
    Sim().Note(device_->epoch, {JournalEntry::Kind::Close, 0, device_->path, ERROR_SUCCESS});
  }

 private:
  bool StillPresent() {
    std::lock_guard lock(device_->mutex);
    if (device_->present) return true;
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return false;
  }

  static bool Fail(DWORD error) {
    SetLastError(error);
    return false;
  }

  // Called with the device's lock held.
  bool Deliver(const uint8_t* report, size_t size, uint8_t* buffer, size_t capacity, size_t* length) {
    const size_t n = std::min(size, capacity);
    if (n) std::memcpy(buffer, report, n);
    *length = n;
    ++device_->reportsRead;
    return true;
  }

  const std::shared_ptr<Device::State> device_;
  bool closed_ = false;  // guarded by the device's mutex
};

std::unique_ptr<hid::Node> SimBus::Open(const char* path) {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Device::State> found;
  for (const auto& device : devices_)
    if (device->path == path && Present(*device)) found = device;
  DWORD result = ERROR_FILE_NOT_FOUND;
  if (found) {
    std::lock_guard deviceLock(found->mutex);
    const auto& opens = found->desc.opens;
    result = found->opensTried < opens.size() ? opens[found->opensTried] : found->desc.laterOpens;
    ++found->opensTried;
    if (result == ERROR_SUCCESS) ++found->openCount;
  }
  NoteLocked({JournalEntry::Kind::Open, 0, path, result});
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return nullptr;
  }
  return std::make_unique<SimNode>(found);
}

// Registers the bus's paths with CreateFileA while the program starts.
[[maybe_unused]] const bool g_installed = (hid::InstallFileNamespace(), true);

}  // namespace

// ---------------------------------------------------------------------------------------
// The test's side.

std::string Device::Path() const { return state_ ? state_->path : std::string(); }
int Device::Minor() const { return state_ ? state_->minor : -1; }

void Device::QueueReport(std::vector<uint8_t> report) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back({std::move(report), ERROR_SUCCESS});
  state_->changed.notify_all();
}

void Device::QueueFailure(DWORD error) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back({{}, error == ERROR_SUCCESS ? static_cast<DWORD>(ERROR_GEN_FAILURE) : error});
  state_->changed.notify_all();
}

void Device::FailAllReads(DWORD error) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->failAll = error;
  state_->changed.notify_all();
}

void Device::Generate(Generator fill, size_t length, std::chrono::microseconds interval) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->generator = std::move(fill);
  state_->generated.assign(state_->generator ? length : 0, 0);
  state_->interval = interval;
  state_->sequence = 0;
  state_->lastReport = {};
  state_->changed.notify_all();
}

void Device::Remove() {
  if (state_) SimBus::Unplug(*state_);
}

bool Device::Present() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return state_->present;
}

int Device::OpenCount() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->openCount;
}

int Device::WaitingReads() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->waiting;
}

bool Device::AwaitWaitingReads(int count, std::chrono::milliseconds timeout) const {
  if (!state_) return false;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->waiting >= count; });
}

uint64_t Device::ReportsRead() const {
  if (!state_) return 0;
  std::lock_guard lock(state_->mutex);
  return state_->reportsRead;
}

Device AddDevice(const DeviceSpec& desc) {
  std::shared_ptr<Device::State> state;
  Sim().Add(desc, state);
  return Device(std::move(state));
}

void Reset() { Sim().Reset(); }

std::vector<JournalEntry> Journal() { return Sim().Journal(); }
void ClearJournal() { Sim().ClearJournal(); }

std::vector<std::string> JournalLines() {
  std::vector<std::string> lines;
  for (const JournalEntry& e : Journal()) {
    switch (e.kind) {
      case JournalEntry::Kind::Snapshot:
        lines.push_back("snapshot " + std::to_string(e.index));
        break;
      case JournalEntry::Kind::Enumerate:
        lines.push_back("enumerate " + std::to_string(e.index) + " " + (e.path.empty() ? "end" : e.path));
        break;
      case JournalEntry::Kind::Open:
        lines.push_back("open " + e.path +
                        (e.result == ERROR_SUCCESS ? std::string(" ok") : " error " + std::to_string(e.result)));
        break;
      case JournalEntry::Kind::Attributes:
        lines.push_back("attributes " + e.path);
        break;
      case JournalEntry::Kind::Descriptor:
        lines.push_back("descriptor " + e.path);
        break;
      case JournalEntry::Kind::Close:
        lines.push_back("close " + e.path);
        break;
      case JournalEntry::Kind::Destroy:
        lines.push_back("destroy snapshot " + std::to_string(e.index));
        break;
      case JournalEntry::Kind::FreePreparsed:
        lines.push_back("free preparsed " + e.path);
        break;
    }
  }
  return lines;
}

}  // namespace hidsim

hid::Bus& hid::TheBus() { return hidsim::Sim(); }
