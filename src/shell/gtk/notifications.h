#pragma once
// Desktop notifications over the session bus (org.freedesktop.Notifications).
//
// `show` never waits for the notification server: it asks only the bus daemon, which answers
// at once, whether a server owns the name (or can be started for it), and hands the call to
// the facility's own thread, which talks to the server asynchronously. A hung server therefore
// holds up nobody.
#include <chrono>
#include <memory>
#include <string>

#include "shell/facilities.h"

namespace velto::shell::gtk {

// How long the facility waits for an answer of the bus or of the server's capabilities; a note
// whose server has not told its capabilities by then goes out as plain text.
inline constexpr std::chrono::milliseconds NOTIFICATION_REPLY_TIMEOUT{5000};

class SessionBusNotifications final : public Notifications {
 public:
  explicit SessionBusNotifications(
      std::chrono::milliseconds reply_timeout = NOTIFICATION_REPLY_TIMEOUT);
  ~SessionBusNotifications() override;
  SessionBusNotifications(const SessionBusNotifications&) = delete;
  SessionBusNotifications& operator=(const SessionBusNotifications&) = delete;

  // Connects to the session bus. Having no bus is not an init error: `show` reports it.
  Status init();
  // The sender's name the notification server shows; the application's name once known.
  void set_app_name(const std::string& name);
  Status show(const std::string& title, const std::string& body) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velto::shell::gtk
