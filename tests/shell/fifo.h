#pragma once
// A named pipe that a started program writes to: the test waits for its text, not a sleep.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velto::test {

class Fifo {
 public:
  explicit Fifo(const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              (name + "-" + std::to_string(::getpid()) + ".fifo")) {
    std::filesystem::remove(path_);
    ::mkfifo(path_.c_str(), 0600);
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~Fifo() {
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove(path_);
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  std::string path() const { return path_.string(); }

  // Everything a writer wrote until it closed its end; nothing on timeout.
  std::optional<std::string> read_all(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text;
    bool seen_writer = false;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd watch{fd_, POLLIN, 0};
      if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got > 0) {
        seen_writer = true;
        text.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 && (seen_writer || (watch.revents & POLLHUP))) {
        return text;
      }
    }
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace velto::test
