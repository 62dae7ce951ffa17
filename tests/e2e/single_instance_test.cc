// The Linux single instance's hand-over, against a stand-in holder of the instance name: a
// second start that reaches a live instance ends with 0; one whose holder quits without taking
// the hand-over becomes the instance instead of ending unseen.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/gtk/single_instance.h"

namespace velto::shell::gtk {
namespace {

constexpr int kPatienceMs = 60'000;
constexpr std::chrono::milliseconds kPatience{kPatienceMs};
constexpr int kBecameInstance = 3;

std::string test_identifier() {
  return "work.velto.test.single-instance-" + std::to_string(::getpid());
}

// The abstract socket address the program derives from `identifier` for this user.
struct NameAddress {
  sockaddr_un addr{};
  socklen_t length = 0;
};

NameAddress name_address(const std::string& identifier) {
  const std::string key = single_instance_key(identifier, ::getuid());
  NameAddress name;
  name.addr.sun_family = AF_UNIX;
  std::memcpy(name.addr.sun_path + 1, key.data(), key.size());
  name.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
  return name;
}

// Binds and listens on the name the program derives from `identifier`.
int hold_name(const std::string& identifier) {
  const NameAddress name = name_address(identifier);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&name.addr), name.length) != 0 ||
      ::listen(fd, 8) != 0) {
    ADD_FAILURE() << "hold the instance name: " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// The whole length-prefixed hand-over message, or "" when it did not come in time.
std::string read_message(int fd) {
  std::string data;
  char buffer[4096];
  for (;;) {
    if (data.size() >= 4) {
      std::uint32_t size = 0;
      for (int i = 0; i < 4; ++i)
        size |= std::uint32_t{static_cast<unsigned char>(data[i])} << (8 * i);
      if (data.size() >= 4 + std::size_t{size}) return data.substr(4, size);
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPatienceMs) <= 0) return "";
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n <= 0) return "";
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// What the stand-in holder does with the hand-over it has read.
enum class Holder {
  Acknowledges,
  QuitsWithoutTakingIt,
  // Too busy to answer: the second start stops waiting and hangs up, then the holder quits.
  NeverAnswersThenQuits,
};

struct HolderCase {
  const char* name;
  Holder holder;
  std::chrono::milliseconds ack_wait;
  int expected_exit;
};

class SingleInstanceHandOver : public testing::TestWithParam<HolderCase> {};

TEST_P(SingleInstanceHandOver, SecondStart) {
  const HolderCase& c = GetParam();
  const std::string identifier = test_identifier();
  const int listen_fd = hold_name(identifier);
  ASSERT_GE(listen_fd, 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(listen_fd);  // the holder's, not this start's
    SingleInstance instance;
    const Status started = instance.start(
        identifier, [](auto, auto) {}, c.ack_wait);
    std::_Exit(started ? kBecameInstance : 4);
  }

  pollfd p{listen_fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kPatienceMs), 1) << "no hand-over came";
  const int peer = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string message = read_message(peer);
  EXPECT_EQ(message.substr(0, message.find('\0')), cwd);
  switch (c.holder) {
    case Holder::Acknowledges:
      EXPECT_EQ(::send(peer, "1", 1, MSG_NOSIGNAL), 1);
      ::close(peer);
      ::close(listen_fd);
      break;
    case Holder::QuitsWithoutTakingIt:
      ::close(listen_fd);  // quitting: the name goes first, then the connection
      ::close(peer);
      break;
    case Holder::NeverAnswersThenQuits: {
      pollfd hang_up{peer, POLLIN, 0};
      EXPECT_EQ(::poll(&hang_up, 1, kPatienceMs), 1) << "the second start did not hang up";
      char byte = 0;
      EXPECT_EQ(::read(peer, &byte, 1), 0);
      ::close(listen_fd);
      ::close(peer);
      break;
    }
  }

  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), c.expected_exit);
}

// An acknowledgement that never comes still counts as delivered: the holder has the message,
// and the start must not take the name after it as well. Its wait is short here so that it
// runs out; where the holder does answer or quit, it is long enough for any machine.
INSTANTIATE_TEST_SUITE_P(
    Holders, SingleInstanceHandOver,
    testing::Values(HolderCase{"Acknowledges", Holder::Acknowledges, kPatience, 0},
                    HolderCase{"QuitsWithoutTakingIt", Holder::QuitsWithoutTakingIt, kPatience,
                               kBecameInstance},
                    HolderCase{"NeverAnswersThenQuits", Holder::NeverAnswersThenQuits,
                               std::chrono::milliseconds(200), 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::shell::gtk
