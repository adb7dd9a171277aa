/*
 * Closes a POSIX descriptor when its holder is destroyed; a move leaves -1 behind, so the source
 * closes nothing.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace util {

// Owns a file descriptor.
class Fd {
public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      // Without this test, a self-move would close the descriptor and end up holding -1.
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }
  void reset() noexcept {
    // 0 is a valid descriptor, so only negative values count as empty.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

} // namespace util
