// Owner of one POSIX file descriptor: closed when the owner goes, movable, never copied.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/fehler.hpp"

namespace vesk {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.freigeben()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      schliessen();
      fd_ = other.freigeben();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { schliessen(); }

  int get() const { return fd_; }
  bool offen() const { return fd_ >= 0; }
  void schliessen() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports a failed close (the last chance to see a write error) with the system's text.
  void schliessen_pruefen() {
    const int fd = freigeben();
    if (fd >= 0 && ::close(fd) != 0) throw Fehler(std::strerror(errno));
  }
  int freigeben() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace vesk
