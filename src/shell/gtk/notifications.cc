#include "shell/gtk/notifications.h"

#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gio/gio.h>

namespace velto::shell::gtk {
namespace {

constexpr const char* SERVER_NAME = "org.freedesktop.Notifications";
constexpr const char* SERVER_PATH = "/org/freedesktop/Notifications";
constexpr const char* SERVER_INTERFACE = "org.freedesktop.Notifications";

std::string error_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

struct Note {
  std::string owner;  // the server's unique bus name at show time; "" while the bus starts one
  std::string app;
  std::string title;
  std::string body;
};

}  // namespace

struct SessionBusNotifications::State {
  explicit State(std::chrono::milliseconds timeout) : reply_timeout(timeout) {}

  // Set once by init and only read afterwards.
  const std::chrono::milliseconds reply_timeout;
  bool ready = false;
  std::string bus_error;  // no session bus: every show gives this
  bool activatable = false;
  GDBusConnection* connection = nullptr;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::thread thread;

  std::mutex mutex;  // guards app_name; never held across a bus call
  std::string app_name;

  // The facility's thread only.
  GCancellable* cancel = nullptr;
  bool stopping = false;
  bool caps_asked = false;
  std::string caps_asked_of;
  std::optional<bool> body_markup;  // of the server caps_owner
  std::string caps_owner;
  std::deque<Note> waiting;  // until the server's capabilities are known

  int timeout_ms() const { return static_cast<int>(reply_timeout.count()); }
  Result<std::string> server_owner();
  void run();
  void deliver(Note note);
  void ask_caps(const std::string& owner);
  void send(const Note& note, bool markup);
  static void caps_ready(GObject* source, GAsyncResult* result, gpointer self);
};

// Asks the bus daemon, which answers at once, never the notification server.
Result<std::string> SessionBusNotifications::State::server_owner() {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "GetNameOwner", g_variant_new("(s)", SERVER_NAME), G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, timeout_ms(), nullptr, &error);
  if (reply) {
    const gchar* owner = nullptr;
    g_variant_get(reply, "(&s)", &owner);
    std::string name = owner;
    g_variant_unref(reply);
    return name;
  }
  gchar* remote = g_dbus_error_get_remote_error(error);
  const bool no_owner = g_strcmp0(remote, "org.freedesktop.DBus.Error.NameHasNoOwner") == 0;
  g_free(remote);
  if (!no_owner) return fail(fmt::format("notification service: {}", error_text(error)));
  g_error_free(error);
  // A server that the bus starts on demand counts as present while it is not running.
  if (activatable) return std::string();
  return fail(
      fmt::format("notification service: nobody serves {} on the session bus", SERVER_NAME));
}

void SessionBusNotifications::State::run() {
  g_main_context_push_thread_default(context);
  g_main_loop_run(loop);
  // Stopping: nothing more goes out; wait until GIO has let go of this state.
  stopping = true;
  g_cancellable_cancel(cancel);
  while (caps_asked) g_main_context_iteration(context, TRUE);
  waiting.clear();
  g_main_context_pop_thread_default(context);
}

void SessionBusNotifications::State::deliver(Note note) {
  if (stopping) return;
  // Another server (or a restarted one) may read the body otherwise: ask it again.
  if (body_markup && caps_owner == note.owner && !note.owner.empty()) {
    send(note, *body_markup);
    return;
  }
  const std::string owner = note.owner;
  waiting.push_back(std::move(note));
  if (!caps_asked) ask_caps(owner);
}

void SessionBusNotifications::State::ask_caps(const std::string& owner) {
  caps_asked = true;
  caps_asked_of = owner;
  g_dbus_connection_call(connection, SERVER_NAME, SERVER_PATH, SERVER_INTERFACE, "GetCapabilities",
                         nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms(),
                         cancel, &State::caps_ready, this);
}

void SessionBusNotifications::State::caps_ready(GObject* source, GAsyncResult* result,
                                                gpointer data) {
  auto* self = static_cast<State*>(data);
  self->caps_asked = false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) {
    bool markup = false;
    GVariantIter* caps = nullptr;
    const gchar* cap = nullptr;
    g_variant_get(reply, "(as)", &caps);
    while (g_variant_iter_loop(caps, "&s", &cap))
      markup = markup || g_strcmp0(cap, "body-markup") == 0;
    g_variant_iter_free(caps);
    g_variant_unref(reply);
    self->body_markup = markup;
    self->caps_owner = self->caps_asked_of;
  } else {
    g_error_free(error);  // no answer: plain text now, asked again next time
  }
  std::deque<Note> waiting;
  waiting.swap(self->waiting);
  if (self->stopping) return;
  for (const Note& note : waiting) self->send(note, self->body_markup.value_or(false));
}

// No reply is asked for: the server shows the notification on its own time, and a server
// that never answers leaves nothing pending here.
void SessionBusNotifications::State::send(const Note& note, bool markup) {
  std::string body = note.body;
  if (markup) {  // the body is plain text: "<" and "&" must show as they are
    char* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    body = escaped;
    g_free(escaped);
  }
  const char* no_actions[] = {nullptr};
  GVariant* args =
      g_variant_new("(susss^as@a{sv}i)", note.app.c_str(), 0U, "", note.title.c_str(), body.c_str(),
                    no_actions, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
  g_dbus_connection_call(connection, SERVER_NAME, SERVER_PATH, SERVER_INTERFACE, "Notify", args,
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

SessionBusNotifications::SessionBusNotifications(std::chrono::milliseconds reply_timeout)
    : state_(std::make_unique<State>(reply_timeout)) {}

SessionBusNotifications::~SessionBusNotifications() {
  State& s = *state_;
  if (s.thread.joinable()) {
    // Queued behind the notes already handed over, so those go out first.
    g_main_context_invoke(
        s.context,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        s.loop);
    s.thread.join();
  }
  if (s.loop) g_main_loop_unref(s.loop);
  if (s.context) g_main_context_unref(s.context);  // drops notes nobody delivered
  if (s.cancel) g_object_unref(s.cancel);
  if (s.connection) g_object_unref(s.connection);
}

// The calls here go to the bus daemon, which answers at once, never to the notification server.
Status SessionBusNotifications::init() {
  State& s = *state_;
  if (s.ready) return {};
  s.ready = true;
  const char* name = g_get_prgname();
  set_app_name(name ? name : "velto");

  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address) {
    // A connection of its own: the shared one would end the process if the bus went away.
    s.connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (!s.connection) {
    s.bus_error = fmt::format("notification service: {}", error_text(error));
    return {};
  }

  GVariant* startable = g_dbus_connection_call_sync(
      s.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
      s.timeout_ms(), nullptr, nullptr);
  if (startable) {
    GVariantIter* names = nullptr;
    const gchar* each = nullptr;
    g_variant_get(startable, "(as)", &names);
    while (g_variant_iter_loop(names, "&s", &each))
      s.activatable = s.activatable || g_strcmp0(each, SERVER_NAME) == 0;
    g_variant_iter_free(names);
    g_variant_unref(startable);
  }

  s.context = g_main_context_new();
  s.loop = g_main_loop_new(s.context, FALSE);
  s.cancel = g_cancellable_new();
  s.thread = std::thread([&s] { s.run(); });
  return {};
}

void SessionBusNotifications::set_app_name(const std::string& name) {
  if (name.empty()) return;
  std::lock_guard lock(state_->mutex);
  state_->app_name = name;
}

// Returns at once: what can be known without the server is checked here, the rest is the
// facility thread's business.
Status SessionBusNotifications::show(const std::string& title, const std::string& body) {
  State& s = *state_;
  if (!s.ready) return fail("notifications not initialised");
  if (!s.bus_error.empty()) return fail(s.bus_error);
  if (!g_utf8_validate_len(title.data(), title.size(), nullptr) ||
      !g_utf8_validate_len(body.data(), body.size(), nullptr)) {
    return fail("notification text is not valid UTF-8");
  }
  Result<std::string> owner = s.server_owner();
  if (!owner) return fail(owner.error());
  struct Delivery {
    State* state;
    Note note;
  };
  auto* delivery = new Delivery{&s, {*owner, {}, title, body}};
  {
    std::lock_guard lock(s.mutex);
    delivery->note.app = s.app_name;
  }
  g_main_context_invoke_full(
      s.context, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* delivery = static_cast<Delivery*>(data);
        delivery->state->deliver(std::move(delivery->note));
        return G_SOURCE_REMOVE;
      },
      delivery, [](gpointer data) { delete static_cast<Delivery*>(data); });
  return {};
}

}  // namespace velto::shell::gtk
