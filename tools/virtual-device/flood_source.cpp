// SPDX-License-Identifier: MIT
#include "pattern.h"
#include "source.h"

namespace {

// Each round sends one report and waits for nothing, so the kernel's requests and signals
// are still served between reports.
class Flood : public Source {
 public:
  Flood(const Options& o, Link& link) : link_(link), pattern_(o) {}

  int TimeoutMs() const override { return link_.opened() ? 0 : -1; }

  void Handle(short) override {
    if (link_.opened()) link_.Send(pattern_.Report(link_.sent()));
  }

 private:
  Link& link_;
  Pattern pattern_;
};

}  // namespace

std::unique_ptr<Source> FloodSource(const Options& o, Link& link) { return std::make_unique<Flood>(o, link); }
