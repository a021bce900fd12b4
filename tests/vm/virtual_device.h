// SPDX-License-Identifier: MIT
// Drives vantrel-virtual-device from a test inside the VM: one child process per device,
// reports sent exactly when the test asks, the device removed when the test says so.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vm {

// The programs of the VM's image (the tool, the installed program, udevadm) sit next to the
// test programs.
inline std::string BesideThisProgram(const std::string& name) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return name;
  std::string self(buf, static_cast<size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + name;
}

inline std::string ToolPath() { return BesideThisProgram("vantrel-virtual-device"); }

// The VM runs under emulation on a shared machine, where it can stand still for seconds
// while other work has the host's CPUs. A limit on time in these tests is therefore a hang
// guard: only a wait for something that never comes (a report, a removal the code missed)
// runs past it. How fast things are is measured on the host, in the benchmarks.
constexpr std::chrono::seconds kHangGuard{10};
constexpr int kHangGuardMs = static_cast<int>(std::chrono::milliseconds(kHangGuard).count());

// execv's argument vector over `args`, which must outlive it. Made before fork(), so that
// the child of a process with other threads only has to call execv.
inline std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// The standard boot-protocol mouse descriptor (HID 1.11, appendix B), as the tool's --descriptor takes it.
inline const char* const kBootMouse =
    "05 01 09 02 a1 01 09 01 a1 00 05 09 19 01 29 03 15 00 25 01 95 03 75 01 81 02 95 01"
    " 75 05 81 01 05 01 09 30 09 31 15 81 25 7f 75 08 95 02 81 06 c0 c0";

// Options for a common USB mouse (Logitech's): the other HID device a search must pass over.
inline std::vector<std::string> OtherMouse() {
  return {"--vendor", "0x046d", "--product", "0xc077", "--descriptor", kBootMouse};
}

class VirtualDevice {
 public:
  // Starts the tool with --wait-stdin and the given options and waits until its hidraw
  // node exists. ok() tells whether that happened.
  explicit VirtualDevice(std::vector<std::string> options = {}) : VirtualDevice(true, std::move(options)) {}

  // The tool's own timer mode (--rate and the rest in `options`): reports stream while the
  // node is open; Send() is not available, Remove() ends the tool with SIGTERM.
  static std::unique_ptr<VirtualDevice> Streaming(std::vector<std::string> options) {
    return std::unique_ptr<VirtualDevice>(new VirtualDevice(false, std::move(options)));
  }

  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;
  ~VirtualDevice() { Remove(); }

 private:
  VirtualDevice(bool onRequest, std::vector<std::string> options) : onRequest_(onRequest) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return;
    std::vector<std::string> args = {ToolPath()};
    if (onRequest_) args.push_back("--wait-stdin");
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv = ArgvOf(args);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    std::string line;
    while (ReadLine(line, 10000)) {
      if (line.rfind("node ", 0) == 0) {
        node_ = line.substr(5);
        break;
      }
    }
  }

 public:
  bool ok() const { return !node_.empty(); }
  const std::string& node() const { return node_; }

  // Sends one report with exactly these data bytes (the tool adds the report ID, if it
  // has one) and returns once the kernel has taken it.
  bool Send(const std::vector<unsigned char>& data) {
    std::string line;
    char hex[4];
    for (unsigned char b : data) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      line += hex;
    }
    return SendLine(line);
  }
  bool Send(std::initializer_list<unsigned char> data) { return Send(std::vector<unsigned char>(data)); }

  // The next report of the tool's pattern.
  bool SendNext() { return SendLine(""); }

  // Removes the device (end of the tool's input) and waits until the tool has exited, that
  // is until the kernel has removed the device.
  void Remove() {
    if (toChild_ >= 0) {
      close(toChild_);
      toChild_ = -1;
    }
    if (!onRequest_ && pid_ > 0) kill(pid_, SIGTERM);
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (fromChild_ >= 0) {
      close(fromChild_);
      fromChild_ = -1;
    }
  }

 private:
  bool SendLine(const std::string& payload) {
    if (toChild_ < 0) return false;
    std::string line = payload + "\n";
    if (write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    std::string reply;
    while (ReadLine(reply, 10000))
      if (reply.rfind("sent ", 0) == 0) return true;
    return false;
  }

  bool ReadLine(std::string& line, int timeoutMs) {
    line.clear();
    for (;;) {
      size_t eol = buffer_.find('\n');
      if (eol != std::string::npos) {
        line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        return true;
      }
      pollfd p{fromChild_, POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0) return false;
      char buf[512];
      ssize_t n = read(fromChild_, buf, sizeof buf);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  bool onRequest_;
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  std::string node_;
};

}  // namespace vm
