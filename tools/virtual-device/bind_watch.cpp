// SPDX-License-Identifier: MIT
#include "bind_watch.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// The kernel's own multicast group of uevents (udev's re-broadcasts use another).
constexpr unsigned kKernelGroup = 1;

// Whether one uevent, "action@devpath" followed by NUL-separated KEY=value lines, is the bind
// of the HID device with this phys.
bool IsBindOf(std::string_view event, const std::string& phys) {
  bool bind = false, hid = false, ours = false;
  size_t at = 0;
  while (at < event.size()) {
    size_t end = event.find('\0', at);
    if (end == std::string_view::npos) end = event.size();
    const std::string_view field = event.substr(at, end - at);
    if (field == "ACTION=bind") bind = true;
    else if (field == "SUBSYSTEM=hid") hid = true;
    else if (field.substr(0, 9) == "HID_PHYS=" && field.substr(9) == phys) ours = true;
    at = end + 1;
  }
  return bind && hid && ours;
}

}  // namespace

BindWatch::BindWatch() {
  fd_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd_ < 0) return;
  // A busy machine can send many uevents while the device is made; room for them keeps the
  // bind from being pushed out.
  const int room = 1 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = kKernelGroup;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

BindWatch::~BindWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool BindWatch::Take(const std::string& phys) {
  if (fd_ < 0) return true;
  char buf[8192];
  while (!bound_) {
    sockaddr_nl from{};
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(fd_, &msg, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // ENOBUFS: events were dropped, the bind perhaps among them.
      if (errno == ENOBUFS) bound_ = true;
      break;
    }
    // Only the kernel's own word counts, not a process's that sends to the group.
    if (from.nl_pid != 0 || (msg.msg_flags & MSG_TRUNC)) continue;
    if (IsBindOf(std::string_view(buf, static_cast<size_t>(got)), phys)) bound_ = true;
  }
  return bound_;
}
