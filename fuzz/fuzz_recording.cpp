// SPDX-License-Identifier: MIT
// libFuzzer entry for the reader of --replay's recordings. The same function also runs over
// the seed corpus as an ordinary test (tests/virtual-device/corpus_test.cpp).
//
// Besides crashes and undefined behaviour it checks what makes a recording harmless: the
// same bytes read in pieces of any size give the same answer (no line depends on where a
// read ended), a refusal's message is short printable ASCII (no word of the input reaches a
// terminal raw), and what is kept obeys uhid's limits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "playback.h"
#include "recording.h"

namespace {

class Bytes : public recording::ByteSource {
 public:
  Bytes(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
  long Read(char* buffer, size_t size) override {
    const size_t n = std::min({size, piece_, size_ - at_});
    if (n) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t piece_;
  size_t at_ = 0;
};

bool Printable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the device and the size of the second reading's pieces.
  const std::optional<int> device = size && data[0] & 0x80 ? std::optional<int>(data[0] & 3) : std::nullopt;
  const size_t piece = size ? (data[0] & 0x7f) + 1 : 1;

  Bytes whole(data, size, size + 1);
  recording::Error error;
  const std::optional<recording::Recording> r = recording::Read(whole, device, error);
  Bytes pieces(data, size, piece);
  recording::Error again;
  const std::optional<recording::Recording> s = recording::Read(pieces, device, again);

  if (r.has_value() != s.has_value()) std::abort();
  if (!r) {
    if (error.line != again.line || error.message != again.message) std::abort();
    if (error.message.empty() || error.message.size() > 200 || !Printable(error.message)) std::abort();
    return 0;
  }
  if (r->device.descriptor.empty() || r->device.descriptor.size() > recording::kMaxDescriptor) std::abort();
  if (r->device.descriptor != s->device.descriptor || r->device.name != s->device.name ||
      r->reports.size() != s->reports.size() || r->start != s->start)
    std::abort();
  // Every report, in order, at a time that only grows, with any rate the tool takes.
  for (const std::optional<double> rate : {std::optional<double>(), std::optional<double>(recording::kMinRate)}) {
    recording::Schedule schedule(r->reports, rate, r->start);
    int64_t last = 0;
    size_t n = 0;
    for (recording::Reports::Cursor other = s->reports.begin(); !schedule.Done(); ++n) {
      const int64_t at = schedule.NextAt();
      if (at < last) std::abort();
      last = at;
      const recording::Report a = schedule.Take(), b = other.Next();
      if (a.micros != b.micros || a.data.size() != b.data.size() || a.data.empty() ||
          a.data.size() > recording::kMaxReport || !std::equal(a.data.begin(), a.data.end(), b.data.begin()))
        std::abort();
    }
    if (n != r->reports.size()) std::abort();
  }
  return 0;
}
