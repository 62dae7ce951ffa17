#include "shell/gtk/notifications.h"

#include <fmt/format.h>
#include <libnotify/notify.h>

namespace velto::shell::gtk {

LibnotifyNotifications::~LibnotifyNotifications() {
  std::lock_guard lock(mutex_);
  if (ready_) notify_uninit();
}

Status LibnotifyNotifications::init() {
  std::lock_guard lock(mutex_);
  if (ready_) return {};
  const char* name = g_get_prgname();
  if (!notify_init(name ? name : "velto")) return fail("notifications: libnotify init failed");
  ready_ = true;
  return {};
}

void LibnotifyNotifications::set_app_name(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (ready_ && !name.empty()) notify_set_app_name(name.c_str());
}

bool LibnotifyNotifications::body_is_markup() {
  if (body_markup_) return *body_markup_;
  GList* caps = notify_get_server_caps();
  if (!caps) return false;  // no answer: asked again next time
  body_markup_ = g_list_find_custom(caps, "body-markup",
                                    reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
  g_list_free_full(caps, g_free);
  return *body_markup_;
}

// One short call on the session bus; the server shows the notification on its own time.
Status LibnotifyNotifications::show(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  if (!ready_) return fail("notifications not initialised");
  // The body is plain text: a server that reads markup must show "<" and "&" as they are.
  std::string shown_body = body;
  if (body_is_markup()) {
    char* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    shown_body = escaped;
    g_free(escaped);
  }
  NotifyNotification* note = notify_notification_new(title.c_str(), shown_body.c_str(), nullptr);
  GError* error = nullptr;
  const gboolean shown = notify_notification_show(note, &error);
  g_object_unref(note);
  if (!shown) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return fail(fmt::format("notification service: {}", text));
  }
  return {};
}

}  // namespace velto::shell::gtk
