#pragma once

// The owner of one POSIX file descriptor. It closes the descriptor when it goes, so that no path
// out of a function leaks one, and it moves but never copies, so that no two owners close the
// same number (the second close could hit a descriptor another thread has opened since).

#include <unistd.h>

#include <utility>

namespace quillkit::posix {

class Fd {
 public:
  Fd() noexcept = default;
  // Takes `fd` as it is: a negative number, such as a failed open's, is held as no descriptor.
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }

  // Closes the descriptor held, if any, and holds `fd` in its place.
  void reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0) ::close(old);
  }

  // Closes now and gives close's result, for a caller that must know: closing reports the last
  // write-back errors that fsync may not have seen. The descriptor is gone either way.
  int close() noexcept {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

}  // namespace quillkit::posix
