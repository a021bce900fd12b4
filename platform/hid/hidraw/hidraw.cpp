// SPDX-License-Identifier: MIT
// The real bus: the kernel's hidraw nodes, found with libudev.
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <hidraw/device_hints.h>

#include "bus.h"

namespace {

constexpr const char* kPathPrefix = "/dev/hidraw";

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENODEV:
    case ENXIO:
    case EIO:
    case EPIPE:
      return ERROR_DEVICE_NOT_CONNECTED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
      return ERROR_SHARING_VIOLATION;
    default:
      return ERROR_GEN_FAILURE;
  }
}

bool FailWith(DWORD error) {
  SetLastError(error);
  return false;
}

// Vendor and product of a hidraw node as udev knows them from the parent HID device's
// HID_ID property ("bus:vendor:product", in hex), without opening the node.
bool UdevIdentity(udev_device* node, uint16_t& vendor, uint16_t& product) {
  udev_device* parent = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr);
  const char* id = parent ? udev_device_get_property_value(parent, "HID_ID") : nullptr;
  unsigned bus = 0, v = 0, p = 0;
  if (!id || std::sscanf(id, "%x:%x:%x", &bus, &v, &p) != 3) return false;
  vendor = static_cast<uint16_t>(v);
  product = static_cast<uint16_t>(p);
  return true;
}

bool IsTheProgramsDevice(udev_device* node) {
  uint16_t vendor = 0, product = 0;
  return UdevIdentity(node, vendor, product) && vendor == hidraw::kDeviceHints.vendor &&
         product == hidraw::kDeviceHints.product;
}

// The one thing a Linux user is likely to meet first, and that the program cannot tell from
// a failed open: its device is there but the node is not open to them.
void HintAtPermissions(const char* path) {
  static std::atomic<bool> told{false};
  if (!hidraw::kDeviceHints.noAccess) return;
  const char* name = std::strrchr(path, '/');
  if (!name) return;
  UdevPtr<udev> u(udev_new());
  if (!u) return;
  UdevPtr<udev_device> node(udev_device_new_from_subsystem_sysname(u.get(), "hidraw", name + 1));
  if (!node || !IsTheProgramsDevice(node.get())) return;
  if (told.exchange(true)) return;
  hidraw::kDeviceHints.noAccess(path);
}

// A search that will find nothing, told when it starts: the program cannot say whether the
// device is unplugged, taken by another driver or not seen by the kernel at all.
void HintAtAbsence(bool seen) {
  static std::atomic<bool> told{false};
  if (seen || !hidraw::kDeviceHints.absent || told.exchange(true)) return;
  hidraw::kDeviceHints.absent();
}

class HidrawNode : public hid::Node {
 public:
  HidrawNode(int fd, int wake) : fd_(fd), wake_(wake) {}

  bool GetAttributes(hid::Attributes& out) override {
    hidraw_devinfo info{};
    if (::ioctl(fd_.get(), HIDIOCGRAWINFO, &info) < 0) return FailWith(ErrorFromErrno(errno));
    // The kernel declares vendor and product signed; they are 16-bit identifiers.
    out.vendor = static_cast<uint16_t>(info.vendor);
    out.product = static_cast<uint16_t>(info.product);
    out.version = 0;  // hidraw does not tell the release number
    return true;
  }

  bool GetReportDescriptor(std::vector<uint8_t>& out) override {
    int size = 0;
    if (::ioctl(fd_.get(), HIDIOCGRDESCSIZE, &size) < 0) return FailWith(ErrorFromErrno(errno));
    auto descriptor = std::make_unique<hidraw_report_descriptor>();
    descriptor->size = static_cast<__u32>(std::clamp(size, 0, HID_MAX_DESCRIPTOR_SIZE));
    if (::ioctl(fd_.get(), HIDIOCGRDESC, descriptor.get()) < 0) return FailWith(ErrorFromErrno(errno));
    out.assign(descriptor->value, descriptor->value + std::min<__u32>(descriptor->size, HID_MAX_DESCRIPTOR_SIZE));
    return true;
  }

  // One read waits in poll() at a time; further reads of the same open wait their turn on
  // the condition variable, where a cancel reaches them too.
  bool ReadReport(hid::IoRequest& io, uint8_t* buffer, size_t capacity, size_t* length) override {
    {
      std::unique_lock lock(mutex_);
      turn_.wait(lock, [&] { return !busy_ || io.Cancelled(); });
      if (io.Cancelled()) return FailWith(ERROR_OPERATION_ABORTED);
      busy_ = true;
    }
    const bool ok = ReadOne(io, buffer, capacity, length);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
      turn_.notify_all();
    }
    if (!ok) SetLastError(error);
    return ok;
  }

  void Cancel(hid::IoRequest&) override {
    {
      std::lock_guard lock(mutex_);
      turn_.notify_all();
    }
    Wake();
  }

  // The descriptor closes when the last call on it has returned (the object goes then), so
  // a read in poll() never sees its number reused.
  void Close() override { Wake(); }

 private:
  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_.get(), &one, sizeof one);
  }

  bool ReadOne(hid::IoRequest& io, uint8_t* buffer, size_t capacity, size_t* length) {
    for (;;) {
      // The flag is looked at before every poll, and a cancel sets it before it writes the
      // wake-up: either this look sees it or the poll below wakes for it.
      if (io.Cancelled()) return FailWith(ERROR_OPERATION_ABORTED);
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return FailWith(ErrorFromErrno(errno));
      }
      if (fds[1].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wake_.get(), &count, sizeof count);
        continue;
      }
      // A node whose device has gone reports hang-up and error, even while reports it
      // received before are still queued: the device is gone, so is what it sent.
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return FailWith(ERROR_DEVICE_NOT_CONNECTED);
      if (!(fds[0].revents & POLLIN)) continue;
      const ssize_t n = ::read(fd_.get(), buffer, capacity);
      if (n >= 0) {
        *length = static_cast<size_t>(n);
        return true;
      }
      if (errno != EAGAIN && errno != EINTR) return FailWith(ErrorFromErrno(errno));
    }
  }

  Fd fd_;
  Fd wake_;
  std::mutex mutex_;
  std::condition_variable turn_;
  bool busy_ = false;
};

class HidrawBus : public hid::Bus {
 public:
  const char* PathPrefix() const override { return kPathPrefix; }

  std::vector<std::string> List() override {
    std::vector<std::pair<unsigned, std::string>> nodes;
    UdevPtr<udev> u(udev_new());
    if (!u) return {};
    UdevPtr<udev_enumerate> e(udev_enumerate_new(u.get()));
    if (!e || udev_enumerate_add_match_subsystem(e.get(), "hidraw") < 0 || udev_enumerate_scan_devices(e.get()) < 0)
      return {};
    bool ours = false;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
      UdevPtr<udev_device> device(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
      if (!device) continue;
      const char* node = udev_device_get_devnode(device.get());
      if (!node) continue;
      if (!ours && hidraw::kDeviceHints.absent) ours = IsTheProgramsDevice(device.get());
      nodes.emplace_back(minor(udev_device_get_devnum(device.get())), node);
    }
    HintAtAbsence(ours);
    // udev lists in the order of its sysfs scan; the node number is the order that stays.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : nodes) paths.push_back(std::move(path));
    return paths;
  }

  std::unique_ptr<hid::Node> Open(const char* path) override {
    const int fd = ::open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EACCES || error == EPERM) HintAtPermissions(path);
      SetLastError(ErrorFromErrno(error));
      return nullptr;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
      const int error = errno;
      ::close(fd);
      SetLastError(ErrorFromErrno(error));
      return nullptr;
    }
    return std::make_unique<HidrawNode>(fd, wake);
  }
};

// Registers the bus's paths with CreateFileA while the program starts.
[[maybe_unused]] const bool g_installed = (hid::InstallFileNamespace(), true);

}  // namespace

hid::Bus& hid::TheBus() {
  static HidrawBus* bus = new HidrawBus;  // readers may outlive static destruction
  return *bus;
}
