// SPDX-License-Identifier: MIT
#include "device_loop.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "bind_watch.h"
#include "node.h"

namespace {

using Clock = std::chrono::steady_clock;

// The kernel starts a device as soon as a driver binds it, well within this; a device it
// never starts was refused, usually for its report descriptor, and would otherwise leave
// the tool waiting for ever.
constexpr int kStartTimeoutMs = 5000;
// The node follows the start at once but for the scheduling of the kernel's devtmpfs
// thread; waiting longer than this for it only hides a fault (a /dev that is not devtmpfs,
// say) from whoever waits for the node's name.
constexpr int kNodeTimeoutMs = 5000;
constexpr int kNodePollMs = 20;

int MillisecondsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) + 1 : 0;
}

// The shorter of two poll timeouts, where -1 is none.
int Shorter(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

int RunDevice(UhidDevice& device, Link& link, Source& source, int signals, BindWatch& bind, const std::string& phys,
              bool replay, bool quiet) {
  const auto startDeadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  // The device counts as started, for the node's name and for every report, once uhid has
  // said UHID_START and the kernel has bound the device (see bind_watch.h).
  bool uhidStarted = false;
  bool bound = !bind.available();
  auto noteStart = [&] {
    if (uhidStarted && bound && !link.started()) link.SetStarted();
  };
  std::optional<Clock::time_point> nodeDeadline;
  std::string node;
  while (!link.ended()) {
    // The node appears a moment after the kernel starts the device; name it once it can be
    // opened, so a test or a person knows which node to open.
    if (link.started() && node.empty()) {
      if (!nodeDeadline) nodeDeadline = Clock::now() + std::chrono::milliseconds(kNodeTimeoutMs);
      node = FindNode(phys);
      if (!node.empty()) {
        std::printf("node %s\n", node.c_str());
        std::fflush(stdout);
      } else if (Clock::now() >= *nodeDeadline) {
        std::fprintf(stderr, "vantrel-virtual-device: no /dev/hidrawN node appeared for the device within %d s\n",
                     kNodeTimeoutMs / 1000);
        return 1;
      }
    }
    source.Prepare();
    if (link.ended()) break;

    int timeout = source.TimeoutMs();
    if (link.started() && node.empty()) timeout = Shorter(timeout, kNodePollMs);
    if (!link.started()) {
      const int left = MillisecondsUntil(startDeadline);
      if (left == 0) {
        std::fprintf(stderr,
                     "vantrel-virtual-device: the kernel did not start the device within %d s; "
                     "it may have refused the report descriptor (see the kernel log)\n",
                     kStartTimeoutMs / 1000);
        return 1;
      }
      timeout = Shorter(timeout, left);
    }
    // Until the bind has come, its socket is waited on too; the source, if it has a
    // descriptor, comes last.
    pollfd fds[4] = {{signals, POLLIN, 0}, {device.fd(), POLLIN, 0}, {bound ? -1 : bind.fd(), POLLIN, 0},
                     {source.fd(), POLLIN, 0}};
    const nfds_t n = source.fd() >= 0 ? 4 : 3;
    if (poll(fds, n, timeout) < 0) {
      if (errno == EINTR) continue;
      std::perror("vantrel-virtual-device: poll");
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo si;
      if (::read(signals, &si, sizeof si) > 0 && !quiet)
        std::fprintf(stderr, "vantrel-virtual-device: signal %u, removing the device\n", si.ssi_signo);
      break;
    }
    if (fds[1].revents & POLLIN) {
      uhid_event ev{};
      const ssize_t got = ::read(device.fd(), &ev, sizeof ev);
      if (got > 0) {
        switch (ev.type) {
          case UHID_START: uhidStarted = true; break;
          case UHID_OPEN: link.SetOpened(true); break;
          case UHID_CLOSE: link.SetOpened(false); break;
          // Only the descriptor tells whether a recording's reports start with a report ID:
          // a replayed device answers no GET_REPORT.
          default: device.Answer(ev, replay ? nullptr : &link.lastInput(), link.reportId()); break;
        }
      } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
        std::fprintf(stderr, "vantrel-virtual-device: reading from /dev/uhid: %s\n", std::strerror(errno));
        return 1;
      }
    }
    if (fds[1].revents & (POLLERR | POLLHUP)) {
      std::fprintf(stderr, "vantrel-virtual-device: /dev/uhid reported an error; the device is gone\n");
      return 1;
    }
    if (fds[2].revents & POLLIN) bound = bind.Take(phys);
    noteStart();
    source.Handle(n == 4 ? fds[3].revents : 0);
  }
  return link.status();
}
