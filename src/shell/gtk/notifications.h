#pragma once
// Desktop notifications through libnotify (org.freedesktop.Notifications on the session bus).
#include <mutex>
#include <optional>
#include <string>

#include "shell/facilities.h"

namespace velto::shell::gtk {

class LibnotifyNotifications final : public Notifications {
 public:
  ~LibnotifyNotifications() override;
  Status init();
  // The sender's name the notification server shows; the application's name once known.
  void set_app_name(const std::string& name);
  Status show(const std::string& title, const std::string& body) override;

 private:
  // Whether the server reads the body as markup; asked once it answers.
  bool body_is_markup();

  std::mutex mutex_;  // libnotify's shared proxy is not made for concurrent first use
  bool ready_ = false;
  std::optional<bool> body_markup_;
};

}  // namespace velto::shell::gtk
