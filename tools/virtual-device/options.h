// SPDX-License-Identifier: MIT
// The command line of vantrel-virtual-device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Options {
  std::optional<uint32_t> vendor;   // 0x2702 unless a recording says otherwise
  std::optional<uint32_t> product;  // 0x1980 likewise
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
};

// The options of argv; on --help or --version it prints and exits 0, on a bad command line
// it says why and exits 2.
Options ParseOptions(int argc, char** argv);

// Says what is wrong with the command line and exits 2.
[[noreturn]] void UsageError(const std::string& message);
