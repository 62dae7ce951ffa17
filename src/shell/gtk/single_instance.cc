/*
 * Keeps one running instance per user and identifier with a listening abstract Unix socket. start
 * tries to bind the name; when it is taken, hand_over connects, checks the peer's user, sends a
 * length-prefixed message of working directory and arguments, waits for a one-byte acknowledgement
 * and ends the process, or binds again when nobody took it. The instance that binds listens
 * through GLib fd sources: accept_peer admits same-user peers, read_peer buffers each peer's bytes
 * until its message is complete, then calls the callback, acknowledges and drops the peer.
 */
#include "shell/gtk/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/format.h>
#include <glib-unix.h>

namespace velto::shell::gtk {
namespace {

// Largest body accepted, 1 MiB; the 4-byte length prefix comes on top.
constexpr std::size_t kMaxMessage = 1 << 20;
// 40 connect attempts 25 ms apart cover about one second for a holder that is between its bind and
// listen.
constexpr int kConnectAttempts = 40;
constexpr int kConnectRetryMs = 25;
// After the third hand-over that nobody takes, the start exits with code 0 instead of binding
// again.
constexpr int kHandOverRounds = 3;

// Builds the abstract address and its exact length: for key "app-1000", length is
// offsetof(sun_path) + 1 + 8, so no trailing zeros become part of the name.
Result<sockaddr_un> address_for(const std::string& identifier, socklen_t& length) {
  const std::string key = single_instance_key(identifier, getuid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (key.size() + 1 > sizeof(addr.sun_path)) return fail("single instance: identifier too long");
  addr.sun_path[0] = '\0';  // abstract namespace: nothing on disk, gone with the process
  std::memcpy(addr.sun_path + 1, key.data(), key.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());
  return addr;
}

// Working directory, then every argument of this process, each ending in NUL.
std::string hand_over_message() {
  std::error_code ec;
  std::string body = std::filesystem::current_path(ec).string();
  body.push_back('\0');
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  body.append(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
  // Little-endian 32-bit length prefix: a 300-byte body gives the bytes 2C 01 00 00.
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string message(4, '\0');
  for (int i = 0; i < 4; ++i) message[i] = static_cast<char>((size >> (8 * i)) & 0xff);
  return message + body;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t size = sizeof(cred);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == getuid();
}

enum class HandOver { Delivered, NoInstance, OtherUser };

// Hands cwd and arguments to the running instance. NoInstance when nobody took them: no
// listener (it may be between its bind and listen: tried again briefly) or one that went away
// without an acknowledgement, as an instance that is quitting does.
HandOver hand_over(const sockaddr_un& addr, socklen_t length, std::chrono::milliseconds ack_wait) {
  int fd = -1;
  for (int attempt = 0; attempt < kConnectAttempts && fd < 0; ++attempt) {
    if (attempt > 0) (void)::poll(nullptr, 0, kConnectRetryMs);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return HandOver::NoInstance;
  HandOver result = HandOver::NoInstance;
  // Checking the listener's user before writing keeps the arguments from going to another user's
  // socket.
  if (!peer_is_same_user(fd)) {
    result = HandOver::OtherUser;
  } else if (write_all(fd, hand_over_message())) {
    pollfd p{fd, POLLIN, 0};
    // A poll error, or a listener that closes without sending the byte, leaves NoInstance so start
    // can take the name over.
    const int ready = ::poll(&p, 1, static_cast<int>(ack_wait.count()));
    char ack = 0;
    // An instance too busy to answer in time still has the message.
    if (ready == 0 || (ready > 0 && ::read(fd, &ack, 1) == 1)) result = HandOver::Delivered;
  }
  ::close(fd);
  return result;
}

gboolean on_listen(gint, GIOCondition, gpointer data) {
  static_cast<SingleInstance*>(data)->accept_peer();
  return G_SOURCE_CONTINUE;
}

gboolean on_peer(gint fd, GIOCondition, gpointer data) {
  static_cast<SingleInstance*>(data)->read_peer(fd);
  return G_SOURCE_CONTINUE;
}

}  // namespace

// For "app" and uid 1000 the key is "app-1000", so each user gets a name of their own.
std::string single_instance_key(const std::string& identifier, unsigned uid) {
  return fmt::format("{}-{}", identifier, uid);
}

SingleInstance::~SingleInstance() { stop(); }

Status SingleInstance::start(const std::string& identifier, Callback callback,
                             std::chrono::milliseconds ack_wait) {
  socklen_t length = 0;
  Result<sockaddr_un> addr = address_for(identifier, length);
  if (!addr) return fail(addr.error());
  int fd = -1;
  // Each round opens and binds a fresh socket; a name still held after a NoInstance hand-over
  // sends the loop round again.
  for (int round = 1;; ++round) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(fmt::format("single instance socket: {}", std::strerror(errno)));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), length) == 0) break;
    const int err = errno;
    ::close(fd);
    if (err != EADDRINUSE) return fail(fmt::format("single instance bind: {}", std::strerror(err)));
    switch (hand_over(*addr, length, ack_wait)) {
      case HandOver::OtherUser:
        return fail("single instance: the instance name is held by another user");
      // The running instance has the arguments, so this process ends at once with code 0, skipping
      // destructors and atexit handlers.
      case HandOver::Delivered: std::_Exit(0);
      case HandOver::NoInstance:
        // The holder was quitting: this start takes its place rather than end unseen.
        if (round == kHandOverRounds) std::_Exit(0);
        break;
    }
  }
  if (::listen(fd, 8) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(fmt::format("single instance listen: {}", std::strerror(err)));
  }
  listen_fd_ = fd;
  callback_ = std::move(callback);
  listen_source_ = g_unix_fd_add(fd, G_IO_IN, on_listen, this);
  return {};
}

void SingleInstance::stop() {
  while (!peers_.empty()) drop_peer(peers_.back().fd);
  if (listen_source_ != 0) g_source_remove(listen_source_);
  listen_source_ = 0;
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
  callback_ = nullptr;
}

void SingleInstance::accept_peer() {
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // Abstract sockets are shared by every user of the network namespace: only our own user
  // may hand over.
  if (!peer_is_same_user(fd)) {
    ::close(fd);
    return;
  }
  const unsigned source = g_unix_fd_add(fd, G_IO_IN, on_peer, this);
  peers_.push_back({fd, source, {}});
}

void SingleInstance::read_peer(int fd) {
  auto peer =
      std::find_if(peers_.begin(), peers_.end(), [fd](const Peer& p) { return p.fd == fd; });
  if (peer == peers_.end()) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0) {
      peer->data.append(buffer, static_cast<std::size_t>(n));
      // Past the largest message plus prefix the peer is dropped before more memory is spent.
      if (peer->data.size() > kMaxMessage + 4) return drop_peer(fd);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return drop_peer(fd);  // closed before the message was complete
  }
  // Until the prefix and the whole body are in, the peer stays and waits for more reads.
  if (peer->data.size() < 4) return;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= std::uint32_t{static_cast<unsigned char>(peer->data[i])} << (8 * i);
  // Checked before waiting, so a huge declared size never keeps the peer open.
  if (size > kMaxMessage) return drop_peer(fd);
  if (peer->data.size() < 4 + std::size_t{size}) return;

  std::vector<std::string> fields;
  std::string field;
  // Splits the body at NULs: "/tmp\0a\0b\0" gives the fields /tmp, a and b; a last field without a
  // NUL is kept too.
  for (char c : std::string_view(peer->data).substr(4, size)) {
    if (c == '\0') {
      fields.push_back(std::exchange(field, {}));
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(field);
  // An empty body still yields one empty working-directory field.
  if (fields.empty()) fields.emplace_back();
  std::string cwd = fields.front();
  fields.erase(fields.begin());
  // The first field is the working directory; the rest are the arguments, program name first, as
  // /proc/self/cmdline lists them.
  if (callback_) callback_(std::move(fields), std::move(cwd));
  // Acknowledged once handled: the second start ends after this.
  (void)!::send(fd, "1", 1, MSG_NOSIGNAL);
  drop_peer(fd);
}

void SingleInstance::drop_peer(int fd) {
  auto peer =
      std::find_if(peers_.begin(), peers_.end(), [fd](const Peer& p) { return p.fd == fd; });
  if (peer == peers_.end()) return;
  // The fd source goes before the fd closes; erasing invalidates any iterator a caller held, which
  // is why read_peer returns right after each call.
  g_source_remove(peer->source);
  ::close(peer->fd);
  peers_.erase(peer);
}

}  // namespace velto::shell::gtk
