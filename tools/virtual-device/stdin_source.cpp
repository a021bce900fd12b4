// SPDX-License-Identifier: MIT
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "excerpt.h"
#include "hex.h"
#include "pattern.h"
#include "source.h"

namespace {

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  const size_t start = s.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : s.substr(start);
}

class Stdin : public Source {
 public:
  Stdin(const Options& o, Link& link, const recording::Recording* r) : o_(o), link_(link), pattern_(o) {
    if (r) replay_.emplace(r->reports);
  }

  // A recording of no reports is replayed before the first line.
  void Prepare() override { SayIfReplayed(); }

  int fd() const override { return ended_ ? -1 : STDIN_FILENO; }

  void Handle(short revents) override {
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
      if (got > 0)
        pending_.append(buf, static_cast<size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        ended_ = true;
    }
    RunLines();
  }

 private:
  void SayIfReplayed() {
    if (replay_ && !announced_ && replay_->AtEnd() && link_.status() == 0) {
      announced_ = true;
      SayReplayed(o_, link_.sent());
    }
  }

  // Lines read before the kernel has started the device wait in pending_: the kernel takes
  // no input for a device it has not started.
  void RunLines() {
    size_t eol;
    while (link_.started() && !link_.ended() && (eol = pending_.find('\n')) != std::string::npos) {
      const std::string line = Trim(pending_.substr(0, eol));
      pending_.erase(0, eol + 1);
      if (line == "quit") {
        link_.End(0);
      } else if (line.empty() && !replay_) {
        link_.Send(pattern_.Report(link_.sent()));
      } else if (line.empty()) {
        if (!replay_->AtEnd()) {
          link_.Send(replay_->Next().data);
          // Right behind its "sent" line, also when the input ends with it.
          SayIfReplayed();
        } else
          std::fprintf(stderr, "vantrel-virtual-device: ignored line: the recording has no more reports\n");
      } else if (auto bytes = hex::ParseBytes(line); bytes && !bytes->empty() && bytes->size() + 1 <= UHID_DATA_MAX) {
        link_.Send(pattern_.WithId(std::move(*bytes)));
      } else {
        std::fprintf(stderr, "vantrel-virtual-device: ignored line: %s\n", recording::Excerpt(line).c_str());
      }
    }
    // End of input ends the tool once every whole line before it has been carried out, or
    // at once when nothing is left to carry out.
    if (ended_ && (link_.started() || pending_.find('\n') == std::string::npos)) link_.End(0);
  }

  const Options& o_;
  Link& link_;
  Pattern pattern_;
  std::optional<recording::Reports::Cursor> replay_;
  std::string pending_;
  bool ended_ = false;
  bool announced_ = false;
};

}  // namespace

std::unique_ptr<Source> StdinSource(const Options& o, Link& link, const recording::Recording* r) {
  return std::make_unique<Stdin>(o, link, r);
}
