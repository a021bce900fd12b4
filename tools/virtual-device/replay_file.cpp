// SPDX-License-Identifier: MIT
#include "replay_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class FileSource : public recording::ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  long Read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
  }

 private:
  int fd_;
};

[[noreturn]] void Refuse(const std::string& path, const recording::Error& e) {
  if (e.line > 0)
    std::fprintf(stderr, "vantrel-virtual-device: %s:%llu: %s\n", path.c_str(),
                 static_cast<unsigned long long>(e.line), e.message.c_str());
  else
    std::fprintf(stderr, "vantrel-virtual-device: %s: %s\n", path.c_str(), e.message.c_str());
  std::exit(2);
}

}  // namespace

recording::Recording LoadRecording(const std::string& path, std::optional<int> device) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Refuse(path, {0, std::string("cannot open: ") + std::strerror(errno)});
  // A folder opens like a file and fails only at its first read; say so plainly.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) Refuse(path, {0, "is a directory, not a recording"});
  FileSource in(fd);
  recording::Error error;
  std::optional<recording::Recording> r = recording::Read(in, device, error);
  ::close(fd);
  if (!r) Refuse(path, error);
  return std::move(*r);
}
