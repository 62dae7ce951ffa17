// The Linux single instance's hand-over. Against a stand-in holder of the instance name: a
// second start that reaches a live instance ends with 0; one whose holder quits without taking
// the hand-over becomes the instance instead of ending unseen. Against the real holder: only a
// peer of the same user reaches its callback.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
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
#include <vector>

#include <glib-unix.h>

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

struct PeerCase {
  const char* name;
  bool other_user;
  bool reaches_callback;
};

class SingleInstancePeer : public testing::TestWithParam<PeerCase> {};

// A peer that connects to the running instance as the given user, sends a whole hand-over and
// reports on `verdict` whether it was acknowledged ('1') or not ('0').
[[noreturn]] void run_peer(const PeerCase& c, const NameAddress& name, const std::string& message,
                           int verdict) {
  constexpr uid_t kNobody = 65534;
  if (c.other_user &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    std::_Exit(5);
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&name.addr), name.length) != 0) {
    std::_Exit(6);
  }
  // A refused peer may find the connection closed before the message is out.
  (void)!::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  char ack = '0';
  if (::poll(&p, 1, kPatienceMs) != 1 || ::read(fd, &ack, 1) != 1) ack = '0';
  (void)!::write(verdict, &ack, 1);
  std::_Exit(0);
}

// Abstract socket names are shared by every user of the network namespace: a process of
// another user (here a child that drops to nobody) can connect to the running instance, and
// must never reach its callback.
TEST_P(SingleInstancePeer, OnlyTheSameUserReachesTheCallback) {
  const PeerCase& c = GetParam();
  if (c.other_user && ::getuid() != 0) GTEST_SKIP() << "playing another user needs root";
  const std::string identifier = test_identifier();
  std::vector<std::string> handed;
  SingleInstance instance;
  const Status started =
      instance.start(identifier, [&handed](std::vector<std::string> args, std::string cwd) {
        handed.push_back(cwd);
        handed.insert(handed.end(), args.begin(), args.end());
      });
  ASSERT_TRUE(started) << started.error();

  // Made before the fork: the child only makes system calls.
  const std::string body("/peer\0--from-peer\0", 17);
  std::string message;
  for (int i = 0; i < 4; ++i) message.push_back(static_cast<char>((body.size() >> (8 * i)) & 0xff));
  message += body;
  const NameAddress name = name_address(identifier);
  int verdict[2];
  ASSERT_EQ(::pipe2(verdict, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(verdict[0]);
    run_peer(c, name, message, verdict[1]);
  }
  ::close(verdict[1]);

  // The instance's loop turns until the peer has its answer.
  bool reported = false;
  bool expired = false;
  const guint reader = g_unix_fd_add(
      verdict[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
      [](gint, GIOCondition, gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &reported);
  const guint timer = g_timeout_add(
      kPatienceMs,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!reported && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!reported) g_source_remove(reader);
  if (!expired) g_source_remove(timer);
  char ack = 0;
  EXPECT_EQ(::read(verdict[0], &ack, 1), 1) << "the peer gave no verdict";
  ::close(verdict[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0) << "5: could not become another user, 6: could not connect";
  instance.stop();

  if (c.reaches_callback) {
    EXPECT_EQ(ack, '1');
    EXPECT_EQ(handed, (std::vector<std::string>{"/peer", "--from-peer"}));
  } else {
    EXPECT_EQ(ack, '0');
    EXPECT_TRUE(handed.empty()) << handed.front();
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, SingleInstancePeer,
                         testing::Values(PeerCase{"SameUser", false, true},
                                         PeerCase{"AnotherUser", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto::shell::gtk
