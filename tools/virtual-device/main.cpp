// SPDX-License-Identifier: MIT
// vantrel-virtual-device: a HID device made by the kernel's uhid driver, so that vantrel
// (and anything else reading hidraw) can be tried without the hardware. The kernel's HID core
// treats it as any USB HID device: hid-generic binds it and hidraw gives it a /dev/hidrawN.

#include <linux/uhid.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording.h"

namespace {

constexpr const char* kHelp = R"(Usage: vantrel-virtual-device [OPTION]...
  or:  vantrel-virtual-device --replay FILE [OPTION]...
Creates a virtual USB HID device through /dev/uhid and, while some program has its node
open (as a USB device is polled only then), sends input reports from it until COUNT
reports are sent (or forever), then removes the device. SIGINT and SIGTERM remove it
too. The kernel gives the device a /dev/hidrawN node; its path is printed on standard output
as "node /dev/hidrawN" once the node can be opened.

Device:
  --vendor ID          vendor identifier (default 0x2702; decimal, or hex with 0x)
  --product ID         product identifier (default 0x1980)
  --device-version N   the device's version number (default 0x0100)
  --name TEXT          device name the kernel shows (default "Vantrel virtual device")
  --length N           data bytes in each input report, 1 to 4000 (default 8)
  --report-id N        number the input report with report ID N (1-255); the default
                       is a descriptor without report IDs
  --descriptor HEX     use this report descriptor instead of the built-in one (hex bytes,
                       spaces allowed); --length and --report-id then only shape the
                       reports sent

Reports:
  --pattern P          what each report holds; n counts the reports sent, from 0:
                         counter   every byte is n mod 256 (default)
                         ramp      byte i is (n + i) mod 256
                         bytes:HEX the same bytes in every report (missing bytes are 0)
  --rate R             reports per second (default 10; 0 sends as fast as the kernel takes
                       them)
  --count N            stop after N reports; 0 (the default) sends until interrupted
  --wait-stdin         send no reports on a timer; instead read standard input line by line:
                         (empty line)  send the next report of the pattern
                         HEX           send exactly these data bytes (after the report ID,
                                       when there is one), also more or fewer than
                                       --length, as a faulty device might (the kernel
                                       drops a report shorter than its descriptor says
                                       and passes a longer one on whole)
                         quit          remove the device and exit
                       These reports go out whether or not the node is open. End of input
                       (or --count) removes the device too, also before the kernel has
                       started it. After each report the line "sent N" (N reports so far)
                       is printed on standard output.
  --replay FILE        play a recording that hid-recorder (hid-tools) wrote: the device
                       gets its R: descriptor, N: name and I: bus, vendor and product, and
                       sends its E: reports at their times in the recording, counted from
                       the first report of any device, from when the node is first opened
                       (the clock stands still while it is closed). Afterwards
                       "replayed N" is printed on standard output and the device stays until
                       a signal (or --count) removes it. --rate sends the reports evenly
                       instead, --vendor, --product and --name take the place of the
                       recording's, and --length, --report-id, --descriptor and --pattern
                       do not go with it. With --wait-stdin, an empty line sends the
                       recording's next report instead, whenever it comes.
  --replay-device N    the device of the recording's "D: N" lines (default: the first it
                       names), for a recording of several devices
  --quiet              no messages on standard error but errors
  --help               show this help
  --version            show the program's version

Exit status: 0 once the device is removed after COUNT reports, a signal, "quit" or end of
input; 1 when /dev/uhid cannot be used, reports an error, or the kernel does not start the
device within 5 seconds (usually because it refuses the report descriptor: see the kernel
log) or give it a /dev/hidrawN node within 5 seconds more; 2 for a bad command line, or a
recording with a line that cannot be read (its number is given).

Permissions: /dev/uhid belongs to root, so run this as root (or give your user access to
/dev/uhid). The /dev/hidrawN node that appears is root's too, unless the udev rule installed
with vantrel gives the logged-in user access to devices 2702:1980.
)";

constexpr const char* kVersion = "vantrel-virtual-device (Vantrel) " VANTREL_VERSION
                                 "\n"
                                 "Copyright (C) 2026 The Vantrel developers\n"
                                 "License MIT <https://spdx.org/licenses/MIT.html>.\n"
                                 "This is free software: you are free to change and redistribute it.\n"
                                 "There is NO WARRANTY, to the extent permitted by law.\n";

// The kernel starts a device as soon as a driver binds it, well within this; a device it
// never starts was refused, usually for its report descriptor, and would otherwise leave
// the tool waiting for ever.
constexpr int kStartTimeoutMs = 5000;
// The node follows the start at once but for the scheduling of the kernel's devtmpfs
// thread; waiting longer than this for it only hides a fault (a /dev that is not devtmpfs,
// say) from whoever waits for the node's name.
constexpr int kNodeTimeoutMs = 5000;
constexpr int kNodePollMs = 20;

struct Options {
  std::optional<uint32_t> vendor;   // 0x2702 unless a recording says otherwise
  std::optional<uint32_t> product;  // 0x1980 likewise
  uint32_t bus = BUS_USB;
  uint32_t version = 0x0100;
  std::optional<std::string> name;  // "Vantrel virtual device" unless a recording names one
  unsigned length = 8;
  unsigned reportId = 0;
  std::vector<uint8_t> descriptor;
  enum class Pattern { Counter, Ramp, Bytes } pattern = Pattern::Counter;
  std::vector<uint8_t> patternBytes;
  std::optional<double> rate;  // 10 a second in the timer mode; a recording's own timing
  unsigned long long count = 0;
  bool waitStdin = false;
  bool quiet = false;
  std::string replay;  // the recording's file
  std::optional<int> replayDevice;
  std::vector<recording::Event> events;  // those of the recording's device
  int64_t start = 0;                     // the recording's zero
};

// Hex bytes as "01 ff 2a" or "01ff2a"; nullopt on anything else.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\t' || c == ',' || c == ':') {
      if (high >= 0) return std::nullopt;
      continue;
    } else
      return std::nullopt;
    if (high < 0)
      high = v;
    else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

bool ParseNumber(const char* text, unsigned long long max, unsigned long long& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 0);
  if (errno || end == text || *end || text[0] == '-' || v > max) return false;
  out = v;
  return true;
}

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "vantrel-virtual-device: %s\nTry 'vantrel-virtual-device --help'.\n", message.c_str());
  std::exit(2);
}

[[noreturn]] void RecordingError(const std::string& file, const recording::Error& e) {
  if (e.line > 0)
    std::fprintf(stderr, "vantrel-virtual-device: %s:%d: %s\n", file.c_str(), e.line, e.message.c_str());
  else
    std::fprintf(stderr, "vantrel-virtual-device: %s: %s\n", file.c_str(), e.message.c_str());
  std::exit(2);
}

// The device of --replay takes the recording's descriptor, name and identity where the
// command line gives none of its own.
void LoadRecording(Options& o) {
  std::ifstream in(o.replay);
  if (!in) RecordingError(o.replay, {0, std::string("cannot open: ") + std::strerror(errno)});
  recording::Error error;
  std::optional<recording::Recording> r = recording::Parse(in, error);
  if (!r) RecordingError(o.replay, error);
  const recording::Device* d = recording::Choose(*r, o.replayDevice, error);
  if (!d) RecordingError(o.replay, error);
  const recording::Identity id = recording::IdentityOf(*d, o.vendor, o.product);
  o.bus = id.bus;
  o.vendor = id.vendor;
  o.product = id.product;
  if (!o.name && !d->name.empty()) o.name = d->name;
  o.descriptor = d->descriptor;
  o.events = d->events;
  o.start = r->start;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  std::string shapeOption;  // the first option that shapes the reports of the timer mode
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) UsageError(std::string(arg) + " needs a value");
      return argv[++i];
    };
    auto number = [&](unsigned long long max) {
      const char* v = value();
      unsigned long long n;
      if (!ParseNumber(v, max, n)) UsageError("bad value for " + std::string(arg) + ": " + v);
      return n;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::fputs(kVersion, stdout);
      std::exit(0);
    } else if (arg == "--vendor")
      o.vendor = static_cast<uint32_t>(number(0xffff));
    else if (arg == "--product")
      o.product = static_cast<uint32_t>(number(0xffff));
    else if (arg == "--device-version")
      o.version = static_cast<uint32_t>(number(0xffff));
    else if (arg == "--name")
      o.name = value();
    else if (arg == "--replay") {
      o.replay = value();
      if (o.replay.empty()) UsageError("--replay needs a file");
    } else if (arg == "--replay-device")
      o.replayDevice = static_cast<int>(number(1'000'000));
    else if (arg == "--length") {
      o.length = static_cast<unsigned>(number(4000));
      if (o.length == 0) UsageError("--length must be at least 1");
    } else if (arg == "--report-id") {
      o.reportId = static_cast<unsigned>(number(255));
      if (o.reportId == 0) UsageError("--report-id must be 1 to 255");
    } else if (arg == "--descriptor") {
      auto d = ParseHex(value());
      if (!d || d->empty() || d->size() > HID_MAX_DESCRIPTOR_SIZE) UsageError("--descriptor needs 1 to 4096 hex bytes");
      o.descriptor = *d;
    } else if (arg == "--pattern") {
      std::string_view p = value();
      if (p == "counter")
        o.pattern = Options::Pattern::Counter;
      else if (p == "ramp")
        o.pattern = Options::Pattern::Ramp;
      else if (p.substr(0, 6) == "bytes:") {
        auto b = ParseHex(p.substr(6));
        if (!b) UsageError("bad hex in --pattern " + std::string(p));
        o.pattern = Options::Pattern::Bytes;
        o.patternBytes = *b;
      } else
        UsageError("unknown pattern " + std::string(p));
    } else if (arg == "--rate") {
      const char* v = value();
      char* end = nullptr;
      const double rate = std::strtod(v, &end);
      if (end == v || *end || !(rate >= 0) || rate > 1e6) UsageError(std::string("bad value for --rate: ") + v);
      o.rate = rate;
    } else if (arg == "--count")
      o.count = number(~0ULL);
    else if (arg == "--wait-stdin")
      o.waitStdin = true;
    else if (arg == "--quiet")
      o.quiet = true;
    else
      UsageError("unknown option " + std::string(arg));
    if (shapeOption.empty() &&
        (arg == "--length" || arg == "--report-id" || arg == "--descriptor" || arg == "--pattern"))
      shapeOption = arg;
  }
  if (!o.replay.empty() && !shapeOption.empty()) UsageError(shapeOption + " does not go with --replay");
  if (o.replay.empty() && o.replayDevice) UsageError("--replay-device needs --replay");
  if (!o.replay.empty()) LoadRecording(o);
  if (o.replay.empty() && !o.rate) o.rate = 10;
  return o;
}

// A vendor-defined application collection with one input report of `length` bytes, so that
// no kernel driver but hid-generic claims it and no input device is made of it.
std::vector<uint8_t> BuiltInDescriptor(unsigned length, unsigned reportId) {
  constexpr uint8_t kHead[] = {
      0x06, 0x00, 0xff,  // Usage Page (vendor-defined 0xFF00)
      0x09, 0x01,        // Usage (1)
      0xa1, 0x01,        // Collection (Application)
  };
  constexpr uint8_t kField[] = {
      0x15, 0x00,        //   Logical Minimum (0)
      0x26, 0xff, 0x00,  //   Logical Maximum (255)
      0x75, 0x08,        //   Report Size (8)
  };
  constexpr uint8_t kTail[] = {
      0x09, 0x01,  //   Usage (1)
      0x81, 0x02,  //   Input (Data, Variable, Absolute)
      0xc0,        // End Collection
  };
  std::vector<uint8_t> d(std::begin(kHead), std::end(kHead));
  if (reportId) d.insert(d.end(), {0x85, static_cast<uint8_t>(reportId)});  // Report ID
  d.insert(d.end(), std::begin(kField), std::end(kField));
  if (length <= 0xff)
    d.insert(d.end(), {0x95, static_cast<uint8_t>(length)});  // Report Count
  else
    d.insert(d.end(), {0x96, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)});
  d.insert(d.end(), std::begin(kTail), std::end(kTail));
  return d;
}

class UhidDevice {
 public:
  explicit UhidDevice(int fd) : fd_(fd) {}
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;
  ~UhidDevice() {
    if (created_) {
      uhid_event ev{};
      ev.type = UHID_DESTROY;
      Write(ev);
    }
    ::close(fd_);
  }

  int fd() const { return fd_; }

  bool Create(const Options& o, const std::vector<uint8_t>& descriptor, const std::string& phys) {
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    auto& c = ev.u.create2;
    std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "%s",
                  o.name.value_or("Vantrel virtual device").c_str());
    std::snprintf(reinterpret_cast<char*>(c.phys), sizeof c.phys, "%s", phys.c_str());
    c.rd_size = static_cast<uint16_t>(descriptor.size());
    c.bus = static_cast<uint16_t>(o.bus);
    c.vendor = o.vendor.value_or(0x2702);
    c.product = o.product.value_or(0x1980);
    c.version = o.version;
    c.country = 0;
    std::memcpy(c.rd_data, descriptor.data(), descriptor.size());
    created_ = Write(ev);
    return created_;
  }

  bool SendInput(const std::vector<uint8_t>& data) {
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    ev.u.input2.size = static_cast<uint16_t>(data.size());
    std::memcpy(ev.u.input2.data, data.data(), data.size());
    return Write(ev);
  }

  bool Write(const uhid_event& ev) {
    for (;;) {
      ssize_t n = ::write(fd_, &ev, sizeof ev);
      if (n == static_cast<ssize_t>(sizeof ev)) return true;
      if (n < 0 && errno == EINTR) continue;
      std::fprintf(stderr, "vantrel-virtual-device: writing to /dev/uhid: %s\n",
                   n < 0 ? std::strerror(errno) : "short write");
      return false;
    }
  }

 private:
  int fd_;
  bool created_ = false;
};

// hidraw nodes carry the device's phys string in their parent's uevent, which tells ours
// apart from any other device with the same identifiers. The kernel lists the node in
// /sys/class/hidraw a moment before devtmpfs makes /dev/hidrawN, and a node of that name can
// still be a removed device's: ours is ready to open once the character device there has
// the number sysfs states (the kernel's open then waits until hidraw has the device).
std::string FindNode(const std::string& phys) {
  std::string result;
  DIR* dir = opendir("/sys/class/hidraw");
  if (!dir) return result;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "hidraw", 6) != 0) continue;
    const std::string sys = std::string("/sys/class/hidraw/") + e->d_name;
    FILE* f = std::fopen((sys + "/device/uevent").c_str(), "r");
    if (!f) continue;
    char line[256];
    bool match = false;
    while (std::fgets(line, sizeof line, f)) {
      std::string_view l = line;
      if (!l.empty() && l.back() == '\n') l.remove_suffix(1);
      if (l.substr(0, 9) == "HID_PHYS=" && l.substr(9) == phys) match = true;
    }
    std::fclose(f);
    if (!match) continue;
    unsigned major = 0, minor = 0;
    bool numbered = false;
    if (FILE* d = std::fopen((sys + "/dev").c_str(), "r")) {
      numbered = std::fscanf(d, "%u:%u", &major, &minor) == 2;
      std::fclose(d);
    }
    const std::string node = std::string("/dev/") + e->d_name;
    struct stat st;
    if (numbered && ::stat(node.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(major, minor))
      result = node;
    break;
  }
  closedir(dir);
  return result;
}

class Sender {
 public:
  explicit Sender(const Options& o) : o_(o) {}

  std::vector<uint8_t> Next() {
    std::vector<uint8_t> data(o_.length);
    for (unsigned i = 0; i < o_.length; ++i) {
      switch (o_.pattern) {
        case Options::Pattern::Counter: data[i] = static_cast<uint8_t>(n_); break;
        case Options::Pattern::Ramp: data[i] = static_cast<uint8_t>(n_ + i); break;
        case Options::Pattern::Bytes: data[i] = i < o_.patternBytes.size() ? o_.patternBytes[i] : 0; break;
      }
    }
    return WithId(std::move(data));
  }

  std::vector<uint8_t> WithId(std::vector<uint8_t> data) const {
    if (o_.reportId) data.insert(data.begin(), static_cast<uint8_t>(o_.reportId));
    return data;
  }

  void Sent() { ++n_; }
  unsigned long long count() const { return n_; }

 private:
  const Options& o_;
  unsigned long long n_ = 0;
};

// The kernel's requests: answer each so that no reader of the node waits for a reply that
// never comes (a GET_REPORT waits several seconds in the kernel otherwise).
void Answer(UhidDevice& dev, const uhid_event& in, const std::vector<uint8_t>& lastInput, const Options& o,
            bool& started, bool& opened) {
  uhid_event out{};
  switch (in.type) {
    case UHID_START: started = true; break;
    case UHID_OPEN: opened = true; break;
    case UHID_CLOSE: opened = false; break;
    case UHID_GET_REPORT: {
      out.type = UHID_GET_REPORT_REPLY;
      out.u.get_report_reply.id = in.u.get_report.id;
      // Only the descriptor tells whether a recording's reports start with a report ID: a
      // replayed device answers no GET_REPORT.
      bool ours = o.replay.empty() && in.u.get_report.rtype == UHID_INPUT_REPORT && !lastInput.empty() &&
                  in.u.get_report.rnum == o.reportId;
      if (ours) {
        // hidraw hands the reply over as is, and its callers expect the report number
        // first, also 0 for a device that numbers no reports.
        std::vector<uint8_t> reply = lastInput;
        if (!o.reportId) reply.insert(reply.begin(), 0);
        if (reply.size() > UHID_DATA_MAX) reply.resize(UHID_DATA_MAX);
        out.u.get_report_reply.err = 0;
        out.u.get_report_reply.size = static_cast<uint16_t>(reply.size());
        std::memcpy(out.u.get_report_reply.data, reply.data(), reply.size());
      } else {
        out.u.get_report_reply.err = EIO;
      }
      dev.Write(out);
      break;
    }
    case UHID_SET_REPORT:
      out.type = UHID_SET_REPORT_REPLY;
      out.u.set_report_reply.id = in.u.set_report.id;
      out.u.set_report_reply.err = EIO;
      dev.Write(out);
      break;
    default: break;  // STOP, OUTPUT: nothing to do
  }
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  std::vector<uint8_t> descriptor = o.descriptor.empty() ? BuiltInDescriptor(o.length, o.reportId) : o.descriptor;
  if (o.length + (o.reportId ? 1 : 0) > UHID_DATA_MAX) UsageError("--length too long");

  // Signals arrive through a descriptor so that the device is removed on the same path as
  // every other exit.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGHUP);
  sigaddset(&mask, SIGPIPE);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int sfd = signalfd(-1, &mask, SFD_CLOEXEC);
  if (sfd < 0) {
    std::perror("vantrel-virtual-device: signalfd");
    return 1;
  }

  int ufd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (ufd < 0) {
    int err = errno;
    std::fprintf(stderr, "vantrel-virtual-device: cannot open /dev/uhid: %s\n", std::strerror(err));
    if (err == ENOENT) std::fprintf(stderr, "  (load the uhid module: modprobe uhid)\n");
    if (err == EACCES || err == EPERM) std::fprintf(stderr, "  (/dev/uhid is root's: run as root)\n");
    return 1;
  }
  int status = 0;
  unsigned long long sentCount = 0;
  {
    UhidDevice dev(ufd);
    std::string phys = "vantrel-virtual-device/" + std::to_string(getpid());
    if (!dev.Create(o, descriptor, phys)) return 1;

    const bool replay = !o.replay.empty();
    const bool timedReplay = replay && !o.waitStdin;
    // The timer mode's timer, or the one-shot timer of the next report of a replay.
    int tfd = -1;
    if (timedReplay || (!replay && !o.waitStdin && *o.rate > 0)) {
      tfd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
      if (tfd < 0) {
        std::perror("vantrel-virtual-device: timerfd");
        return 1;
      }
    }

    Sender sender(o);
    recording::Playback playback(recording::Schedule(o.events, o.rate, o.start));
    size_t replayNext = 0;  // the recording's next report for --wait-stdin
    bool replayAnnounced = false;
    auto nowMicros = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
    std::vector<uint8_t> lastInput;
    bool started = false;
    bool opened = false;
    bool timerArmed = false;
    std::string nodePath;
    std::string stdinLine;
    bool stdinEnded = false;
    bool done = false;
    std::optional<std::chrono::steady_clock::time_point> nodeDeadline;
    const auto startDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);

    auto send = [&](std::vector<uint8_t> report) {
      if (!dev.SendInput(report)) {
        done = true;
        status = 1;
        return;
      }
      lastInput = std::move(report);
      sender.Sent();
      if (o.waitStdin) {
        std::printf("sent %llu\n", sender.count());
        std::fflush(stdout);
      }
      if (o.count && sender.count() >= o.count) done = true;
    };

    // Lines read before the kernel has started the device wait in stdinLine: the kernel
    // takes no input for a device it has not started.
    auto runStdinLines = [&]() {
      size_t eol;
      while (started && !done && (eol = stdinLine.find('\n')) != std::string::npos) {
        std::string line = Trim(stdinLine.substr(0, eol));
        stdinLine.erase(0, eol + 1);
        if (line == "quit") {
          done = true;
        } else if (line.empty() && !replay) {
          send(sender.Next());
        } else if (line.empty()) {
          if (replayNext < o.events.size())
            send(o.events[replayNext++].data);
          else
            std::fprintf(stderr, "vantrel-virtual-device: ignored line: the recording has no more reports\n");
        } else if (auto bytes = ParseHex(line); bytes && !bytes->empty() && bytes->size() + 1 <= UHID_DATA_MAX) {
          send(sender.WithId(std::move(*bytes)));
        } else {
          std::fprintf(stderr, "vantrel-virtual-device: ignored line: %s\n", line.c_str());
        }
      }
      // End of input ends the tool once every whole line before it has been carried out,
      // or at once when nothing is left to carry out.
      if (stdinEnded && (started || stdinLine.find('\n') == std::string::npos)) done = true;
    };

    while (!done) {
      // The node appears a moment after the kernel starts the device; name it once it can
      // be opened, so a test or a person knows which node to open.
      if (started && nodePath.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (!nodeDeadline) nodeDeadline = now + std::chrono::milliseconds(kNodeTimeoutMs);
        nodePath = FindNode(phys);
        if (!nodePath.empty()) {
          std::printf("node %s\n", nodePath.c_str());
          std::fflush(stdout);
        } else if (now >= *nodeDeadline) {
          std::fprintf(stderr, "vantrel-virtual-device: no /dev/hidrawN node appeared for the device within %d s\n",
                       kNodeTimeoutMs / 1000);
          status = 1;
          break;
        }
      }
      // Like a USB HID device under Linux, whose interrupt endpoint is polled only while
      // some program has it open, the timer runs only while the node is open: every
      // report counted is one a reader could get.
      if (!replay && tfd >= 0 && opened != timerArmed) {
        itimerspec its{};
        if (opened) {
          long long ns = static_cast<long long>(1e9 / *o.rate);
          if (ns < 1000) ns = 1000;
          its.it_interval.tv_sec = ns / 1000000000;
          its.it_interval.tv_nsec = ns % 1000000000;
          its.it_value = its.it_interval;
        }
        timerfd_settime(tfd, 0, &its, nullptr);
        timerArmed = opened;
      }
      bool flood = !replay && opened && !o.waitStdin && o.rate == 0.0;
      if (timedReplay) {
        playback.SetOpen(opened, nowMicros());
        const int64_t wait = playback.Wait(nowMicros());
        // A report that is due goes out after this round's poll, which then does not wait.
        flood = wait == 0;
        itimerspec its{};
        if (wait > 0) {
          its.it_value.tv_sec = wait / 1'000'000;
          its.it_value.tv_nsec = wait % 1'000'000 * 1000;
        }
        timerfd_settime(tfd, 0, &its, nullptr);
      }
      if (replay && !replayAnnounced && (o.waitStdin ? replayNext == o.events.size() : playback.Finished())) {
        replayAnnounced = true;
        std::printf("replayed %llu\n", sender.count());
        std::fflush(stdout);
        if (!o.quiet)
          std::fprintf(stderr, "vantrel-virtual-device: the recording's %llu reports are sent\n", sender.count());
      }

      pollfd fds[4];
      int n = 0;
      fds[n++] = {sfd, POLLIN, 0};
      fds[n++] = {ufd, POLLIN, 0};
      int timerIndex = -1, stdinIndex = -1;
      if (tfd >= 0) {
        timerIndex = n;
        fds[n++] = {tfd, POLLIN, 0};
      }
      if (o.waitStdin && !stdinEnded) {
        stdinIndex = n;
        fds[n++] = {STDIN_FILENO, POLLIN, 0};
      }
      int timeout = flood ? 0 : (started && nodePath.empty() ? kNodePollMs : -1);
      if (!started) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(startDeadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
          std::fprintf(stderr,
                       "vantrel-virtual-device: the kernel did not start the device within %d s; "
                       "it may have refused the report descriptor (see the kernel log)\n",
                       kStartTimeoutMs / 1000);
          status = 1;
          break;
        }
        timeout = static_cast<int>(left) + 1;
      }
      int r = poll(fds, static_cast<nfds_t>(n), timeout);
      if (r < 0) {
        if (errno == EINTR) continue;
        std::perror("vantrel-virtual-device: poll");
        status = 1;
        break;
      }
      if (fds[0].revents & POLLIN) {
        signalfd_siginfo si;
        if (::read(sfd, &si, sizeof si) > 0 && !o.quiet)
          std::fprintf(stderr, "vantrel-virtual-device: signal %u, removing the device\n", si.ssi_signo);
        break;
      }
      if (fds[1].revents & POLLIN) {
        uhid_event ev{};
        ssize_t got = ::read(ufd, &ev, sizeof ev);
        if (got > 0) {
          Answer(dev, ev, lastInput, o, started, opened);
        } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
          std::fprintf(stderr, "vantrel-virtual-device: reading from /dev/uhid: %s\n", std::strerror(errno));
          status = 1;
          break;
        }
      }
      if (fds[1].revents & (POLLERR | POLLHUP)) {
        std::fprintf(stderr, "vantrel-virtual-device: /dev/uhid reported an error; the device is gone\n");
        status = 1;
        break;
      }
      if (timerIndex >= 0 && (fds[timerIndex].revents & POLLIN)) {
        uint64_t expirations = 0;
        if (::read(tfd, &expirations, sizeof expirations) > 0 && opened && !replay) send(sender.Next());
      }
      if (timedReplay && opened) {
        playback.SetOpen(opened, nowMicros());
        if (std::optional<size_t> due = playback.TakeDue(nowMicros())) send(o.events[*due].data);
      } else if (flood) {
        send(sender.Next());
      }
      if (stdinIndex >= 0 && (fds[stdinIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
        if (got > 0)
          stdinLine.append(buf, static_cast<size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
          stdinEnded = true;
      }
      if (o.waitStdin) runStdinLines();
    }
    if (tfd >= 0) ::close(tfd);
    sentCount = sender.count();
  }  // the device is removed here
  ::close(sfd);
  if (!o.quiet && status == 0)
    std::fprintf(stderr, "vantrel-virtual-device: %llu reports sent, device removed\n", sentCount);
  return status;
}
