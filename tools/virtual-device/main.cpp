// SPDX-License-Identifier: MIT
// vantrel-virtual-device: a HID device made by the kernel's uhid driver, so that vantrel
// (and anything else reading hidraw) can be tried without the hardware. The kernel's HID core
// treats it as any USB HID device: hid-generic binds it and hidraw gives it a /dev/hidrawN.
//
// main reads the command line (and the recording), makes the device and hands it to the
// loop with the source of its mode.

#include <linux/input.h>  // BUS_USB

#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "bind_watch.h"
#include "built_in_descriptor.h"
#include "device_loop.h"
#include "link.h"
#include "options.h"
#include "recording.h"
#include "replay_file.h"
#include "source.h"
#include "uhid_device.h"

namespace {

// The device of --replay takes the recording's descriptor, name and identity where the
// command line gives none of its own.
DeviceSpec DeviceOf(const Options& o, const recording::Recording* r) {
  DeviceSpec desc;
  desc.bus = BUS_USB;
  desc.vendor = o.vendor.value_or(0x2702);
  desc.product = o.product.value_or(0x1980);
  desc.version = o.version;
  desc.name = o.name.value_or("Vantrel virtual device");
  desc.descriptor = o.descriptor.empty() ? BuiltInDescriptor(o.length, o.reportId) : o.descriptor;
  if (r) {
    const recording::Identity id = recording::IdentityOf(r->device, o.vendor, o.product);
    desc.bus = static_cast<uint16_t>(id.bus);
    desc.vendor = id.vendor;
    desc.product = id.product;
    if (!o.name && !r->device.name.empty()) desc.name = r->device.name;
    desc.descriptor = r->device.descriptor;
  }
  desc.phys = "vantrel-virtual-device/" + std::to_string(getpid());
  return desc;
}

std::unique_ptr<Source> SourceOf(const Options& o, Link& link, const recording::Recording* r) {
  if (o.waitStdin) return StdinSource(o, link, r);
  if (r) return ReplaySource(o, link, *r);
  if (*o.rate > 0) return TimerSource(o, link);
  return FloodSource(o, link);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  std::optional<recording::Recording> recording;
  if (!o.replay.empty()) recording = LoadRecording(o.replay, o.replayDevice);
  const recording::Recording* r = recording ? &*recording : nullptr;
  const DeviceSpec desc = DeviceOf(o, r);

  // Signals arrive through a descriptor so that the device is removed on the same path as
  // every other exit.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGHUP);
  sigaddset(&mask, SIGPIPE);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  const int signals = signalfd(-1, &mask, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("vantrel-virtual-device: signalfd");
    return 1;
  }

  const int ufd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (ufd < 0) {
    const int err = errno;
    std::fprintf(stderr, "vantrel-virtual-device: cannot open /dev/uhid: %s\n", std::strerror(err));
    if (err == ENOENT) std::fprintf(stderr, "  (load the uhid module: modprobe uhid)\n");
    if (err == EACCES || err == EPERM) std::fprintf(stderr, "  (/dev/uhid is root's: run as root)\n");
    return 1;
  }
  int status = 0;
  unsigned long long sent = 0;
  {
    UhidDevice device(ufd);
    BindWatch bind;
    if (!device.Create(desc)) return 1;
    Link link(device, o);
    std::unique_ptr<Source> source = SourceOf(o, link, r);
    status = RunDevice(device, link, *source, signals, bind, desc.phys, r != nullptr, o.quiet);
    sent = link.sent();
  }  // the device is removed here
  ::close(signals);
  if (!o.quiet && status == 0)
    std::fprintf(stderr, "vantrel-virtual-device: %llu %s sent, device removed\n", sent,
                 sent == 1 ? "report" : "reports");
  return status;
}
