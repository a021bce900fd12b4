// SPDX-License-Identifier: MIT
#include "options.h"

#include <linux/uhid.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "hex.h"
#include "playback.h"
#include "usage.h"

namespace {

// Base 0 lets the text choose its base: "0x10" is 16 and "010" is 8. On failure `out` keeps its
// old value.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& out) {
  char* end = nullptr;
  // strtoull sets errno on overflow but never clears it, so a stale value would look like a
  // failure.
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // `end` stays at the start when there are no digits, and stops at trailing characters, as in
  // "12x". A leading minus needs its own test because strtoull negates instead of failing: "-1"
  // would become 2^64-1, which the limit of --count admits.
  if (errno || end == text.c_str() || *end || text[0] == '-' || v > max) return false;
  out = v;
  return true;
}

// The options that take a value; every other option takes none.
constexpr std::string_view kWithValue[] = {"--vendor", "--product", "--device-version", "--name",
                                           "--length", "--report-id", "--descriptor", "--pattern",
                                           "--rate", "--count", "--replay", "--replay-device"};
constexpr std::string_view kWithout[] = {"--wait-stdin", "--quiet", "--help", "-h", "--version"};

bool TakesValue(std::string_view name) {
  for (std::string_view n : kWithValue)
    if (n == name) return true;
  return false;
}

// ParseOptions asks this before its chain of comparisons, which has no final else: a name listed
// in a table but not handled there would be accepted and do nothing.
bool Known(std::string_view name) {
  if (TakesValue(name)) return true;
  for (std::string_view n : kWithout)
    if (n == name) return true;
  return false;
}

}  // namespace

void UsageError(const std::string& message) {
  std::fprintf(stderr, "vantrel-virtual-device: %s\nTry 'vantrel-virtual-device --help'.\n", message.c_str());
  std::exit(2);
}

// One pass over argv, in which the last value of a repeated option wins. Rules that join several
// options wait until after the loop, so their order on the command line does not matter.
Options ParseOptions(int argc, char** argv) {
  Options o;
  std::string shapeOption;  // the first option that shapes the reports of the timer mode
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word.size() < 2 || word[0] != '-' || word == "--") {
      // The tool takes no operands: the file of a replay is an option's value.
      const std::string_view stray = word == "--" && i + 1 < argc ? std::string_view(argv[i + 1]) : word;
      UsageError("unexpected argument '" + std::string(stray) + "' (the tool takes options only)");
    }
    // GNU's --option=value, as well as --option value.
    const size_t eq = word.rfind("--", 0) == 0 ? word.find('=') : std::string_view::npos;
    // With npos, substr keeps the whole word. "--name=a=b" splits at the first '=' into --name and
    // "a=b"; "-h=x" is not split and so is unknown.
    const std::string arg(word.substr(0, eq));
    std::optional<std::string> attached;
    if (eq != std::string_view::npos) attached = std::string(word.substr(eq + 1));
    if (!Known(arg)) UsageError("unknown option " + arg);
    if (attached && !TakesValue(arg)) UsageError(arg + " takes no value");
    // Moves `i` on when the value is a separate word, so a branch may call it only once. That word
    // is taken even if it starts with a dash: "--name --quiet" sets the name to "--quiet".
    auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= argc) UsageError(arg + " needs a value");
      return argv[++i];
    };
    auto number = [&](unsigned long long max) {
      const std::string v = value();
      unsigned long long n;
      if (!ParseNumber(v, max, n)) UsageError("bad value for " + arg + ": " + v);
      return n;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::fputs(kVersion, stdout);
      std::exit(0);
    } else if (arg == "--vendor") {
      o.vendor = static_cast<uint32_t>(number(0xffff));
    } else if (arg == "--product") {
      o.product = static_cast<uint32_t>(number(0xffff));
    } else if (arg == "--device-version") {
      o.version = static_cast<uint32_t>(number(0xffff));
    } else if (arg == "--name") {
      o.name = value();
    } else if (arg == "--replay") {
      o.replay = value();
      if (o.replay.empty()) UsageError("--replay needs a file");
    } else if (arg == "--replay-device") {
      o.replayDevice = static_cast<int>(number(1'000'000));
    } else if (arg == "--length") {
      o.length = static_cast<unsigned>(number(4000));
      if (o.length == 0) UsageError("--length must be at least 1");
    } else if (arg == "--report-id") {
      o.reportId = static_cast<unsigned>(number(255));
      if (o.reportId == 0) UsageError("--report-id must be 1 to 255");
    } else if (arg == "--descriptor") {
      auto d = hex::ParseBytes(value());
      // An empty descriptor makes DeviceOf use the built-in one, so one given here must have
      // bytes.
      if (!d || d->empty() || d->size() > HID_MAX_DESCRIPTOR_SIZE) UsageError("--descriptor needs 1 to 4096 hex bytes");
      o.descriptor = *d;
    } else if (arg == "--pattern") {
      const std::string p = value();
      if (p == "counter") {
        o.pattern = Options::Pattern::Counter;
      } else if (p == "ramp") {
        o.pattern = Options::Pattern::Ramp;
      } else if (p.rfind("bytes:", 0) == 0) {
        auto b = hex::ParseBytes(std::string_view(p).substr(6));
        if (!b) UsageError("bad hex in --pattern " + p);
        o.pattern = Options::Pattern::Bytes;
        o.patternBytes = *b;
      } else {
        UsageError("unknown pattern " + p);
      }
    } else if (arg == "--rate") {
      // Only rates whose reports all fall at times the clock can hold: a tiny rate would put
      // the second report past the end of time.
      const std::string v = value();
      char* end = nullptr;
      const double rate = std::strtod(v.c_str(), &end);
      // The negated condition also refuses "nan", which strtod accepts: every comparison in it is
      // then false.
      if (end == v.c_str() || *end || !(rate == 0 || (rate >= recording::kMinRate && rate <= recording::kMaxRate)))
        UsageError("bad value for --rate: " + v + " (0, or 0.001 to 1000000 reports a second)");
      o.rate = rate;
    } else if (arg == "--count") {
      o.count = number(~0ULL);
    } else if (arg == "--wait-stdin") {
      o.waitStdin = true;
    } else if (arg == "--quiet") {
      o.quiet = true;
    }
    // `length` and `pattern` have defaults that do not show whether the option was given, so its
    // name is kept for the check against --replay.
    if (shapeOption.empty() &&
        (arg == "--length" || arg == "--report-id" || arg == "--descriptor" || arg == "--pattern"))
      shapeOption = arg;
  }
  if (!o.replay.empty() && !shapeOption.empty()) UsageError(shapeOption + " does not go with --replay");
  if (o.replay.empty() && o.replayDevice) UsageError("--replay-device needs --replay");
  // Without a replay or --wait-stdin, SourceOf reads `*o.rate` untested, so it must be set by now.
  // With a replay, an unset rate keeps the recording's timing.
  if (o.replay.empty() && !o.rate) o.rate = 10;
  if (o.length + (o.reportId ? 1 : 0) > UHID_DATA_MAX) UsageError("--length too long");
  return o;
}
