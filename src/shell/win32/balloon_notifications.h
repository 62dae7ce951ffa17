#pragma once
// Desktop notifications as balloons of the notification area (shown as toasts by Windows 10
// and later).
#include "shell/facilities.h"

namespace velto::shell::win32 {

class NotifyIcons;

class BalloonNotifications final : public Notifications {
 public:
  explicit BalloonNotifications(NotifyIcons& icons) : icons_(icons) {}
  Status show(const std::string& title, const std::string& body) override;

 private:
  NotifyIcons& icons_;
};

}  // namespace velto::shell::win32
