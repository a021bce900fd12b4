// SPDX-License-Identifier: MIT
#include "uhid_device.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

UhidDevice::~UhidDevice() {
  if (created_) {
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    Write(ev);
  }
  ::close(fd_);
}

bool UhidDevice::Create(const DeviceSpec& desc) {
  uhid_event ev{};
  ev.type = UHID_CREATE2;
  auto& c = ev.u.create2;
  std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "%s", desc.name.c_str());
  std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "%s", desc.phys.c_str());
  c.rd_size = static_cast<uint16_t>(desc.descriptor.size());
  c.bus = desc.bus;
  c.vendor = desc.vendor;
  c.product = desc.product;
  c.version = desc.version;
  c.country = 0;
  std::memcpy(c.rd_data, desc.descriptor.data(), desc.descriptor.size());
  created_ = Write(ev);
  return created_;
}

bool UhidDevice::SendInput(std::span<const uint8_t> data) {
  uhid_event ev{};
  ev.type = UHID_INPUT2;
  ev.u.input2.size = static_cast<uint16_t>(data.size());
  std::memcpy(ev.u.input2.data, data.data(), data.size());
  return Write(ev);
}

void UhidDevice::Answer(const uhid_event& in, const std::vector<uint8_t>* lastInput, unsigned reportId) {
  uhid_event out{};
  switch (in.type) {
    case UHID_GET_REPORT: {
      out.type = UHID_GET_REPORT_REPLY;
      out.u.get_report_reply.id = in.u.get_report.id;
      if (lastInput && !lastInput->empty() && in.u.get_report.rtype == UHID_INPUT_REPORT &&
          in.u.get_report.rnum == reportId) {
        // hidraw hands the reply over as is, and its callers expect the report number
        // first, also 0 for a device that numbers no reports.
        std::vector<uint8_t> reply = *lastInput;
        if (!reportId) reply.insert(reply.begin(), 0);
        if (reply.size() > UHID_DATA_MAX) reply.resize(UHID_DATA_MAX);
        out.u.get_report_reply.err = 0;
        out.u.get_report_reply.size = static_cast<uint16_t>(reply.size());
        std::memcpy(out.u.get_report_reply.data, reply.data(), reply.size());
      } else {
        out.u.get_report_reply.err = EIO;
      }
      Write(out);
      break;
    }
    case UHID_SET_REPORT:
      out.type = UHID_SET_REPORT_REPLY;
      out.u.set_report_reply.id = in.u.set_report.id;
      out.u.set_report_reply.err = EIO;
      Write(out);
      break;
    default: break;  // the device's life (START, OPEN, ...) is the loop's; OUTPUT goes nowhere
  }
}

bool UhidDevice::Write(const uhid_event& ev) {
  for (;;) {
    const ssize_t n = ::write(fd_, &ev, sizeof ev);
    if (n == static_cast<ssize_t>(sizeof ev)) return true;
    if (n < 0 && errno == EINTR) continue;
    std::fprintf(stderr, "vantrel-virtual-device: writing to /dev/uhid: %s\n",
                 n < 0 ? std::strerror(errno) : "short write");
    return false;
  }
}
