#pragma once
// One running instance per user and identifier: an abstract-namespace Unix socket is both the
// lock and the hand-over channel. A second start sends its working directory and arguments,
// waits briefly for the acknowledgement and ends with exit code 0; when the holder goes away
// without taking them (it was quitting), the start becomes the instance instead.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace velto::shell::gtk {

// How long a second start waits for the running instance to acknowledge its hand-over.
inline constexpr std::chrono::milliseconds SINGLE_INSTANCE_ACK_WAIT{10'000};

class SingleInstance {
 public:
  using Callback = std::function<void(std::vector<std::string>, std::string)>;
  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Becomes the running instance (hand-overs reach `callback` on the GLib main loop), or hands
  // over and ends the process.
  Status start(const std::string& identifier, Callback callback,
               std::chrono::milliseconds ack_wait = SINGLE_INSTANCE_ACK_WAIT);
  void stop();

  // Called from the main loop's fd sources.
  void accept_peer();
  void read_peer(int fd);

 private:
  struct Peer {
    int fd;
    unsigned source;
    std::string data;
  };
  void drop_peer(int fd);

  int listen_fd_ = -1;
  unsigned listen_source_ = 0;
  Callback callback_;
  std::vector<Peer> peers_;
};

// The socket name, without its leading NUL.
std::string single_instance_key(const std::string& identifier, unsigned uid);

}  // namespace velto::shell::gtk
