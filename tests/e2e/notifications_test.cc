// Desktop notifications against servers of our own on a private session bus: one that answers,
// one that never answers, and none at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "fixtures/temp_folder.h"
#include "shell/gtk/notifications.h"

namespace velto::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Waits on the fake server's name and notes are bounded by this; when time runs out, wait_notes
// returns what it has, so the test's own EXPECT reports the gap.
constexpr auto WAIT = 30s;  // for what must happen; a hang shows as a failure, not a stuck test

// The introspection data on_call answers to: Notify takes the eight arguments of the desktop
// notification call and replies with a uint32, and GetCapabilities replies with a string array;
// on_call reads the first, fourth and fifth strings as app, title and body.
constexpr const char* SERVER_XML = R"(<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
</interface></node>)";

// A bus daemon of the test's own, with no services it could start on demand.
class PrivateBus {
 public:
  // Writes a bus config that listens on a socket in the temp folder and lets any client own any
  // name. It then starts dbus-daemon, reads the address it prints, and exports it so that this
  // process's session-bus clients reach this daemon.
  PrivateBus() {
    const std::string dir = dir_.path().string();
    const auto config = dir_ / "bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    const std::string config_arg = "--config-file=" + config.string();
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
                          nullptr};
    gint out = -1;
    GError* error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD keeps the pid valid until the destructor's waitpid; the search
    // path flag finds dbus-daemon on PATH.
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<char**>(argv), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      std::string text = error->message;
      g_error_free(error);
      throw std::runtime_error("dbus-daemon: " + text);
    }
    // Reads one byte at a time up to the newline, blocking until the daemon has printed; a daemon
    // that exits first gives end of file and an empty address.
    std::string address;
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    if (address.empty()) throw std::runtime_error("dbus-daemon printed no address");
    // Overwrite set to 1 replaces any session address from the environment, so nothing in the test
    // reaches another bus.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  // Stops and reaps the daemon before the members are destroyed, so the temp folder goes only
  // after the daemon has left its socket.
  ~PrivateBus() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
  }

 private:
  test::TempFolder dir_{"bus"};
  GPid pid_ = 0;
};

// The defaulted == lets tests compare whole vectors of received notes in one EXPECT_EQ.
struct Received {
  std::string app, title, body;
  bool operator==(const Received&) const = default;
};

// Owns org.freedesktop.Notifications on the session bus; `answers` false: takes every call
// and never replies, as a hung server does.
class FakeServer {
 public:
  // Runs the server on its own thread and GMainContext, and blocks until the name is owned,
  // ownership failed, or WAIT passed. Only an owned name returns; the others throw, so no test
  // proceeds without a server.
  FakeServer(bool answers, std::vector<std::string> caps)
      : answers_(answers), caps_(std::move(caps)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, WAIT, [&] { return owned_ || failed_; }) || failed_) {
      throw std::runtime_error("the fake server did not get its name");
    }
  }
  // stop must run on the server thread, where held_ lives and the loop turns, so it is queued on
  // the server's context; the thread is joined before the loop and context are released.
  ~FakeServer() {
    g_main_context_invoke(context_, &FakeServer::stop, this);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Returns a copy of all notes once at least `count` have arrived, or whatever is there after
  // WAIT.
  std::vector<Received> wait_notes(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, WAIT, [&] { return notes_.size() >= count; });
    return notes_;
  }

 private:
  void run() {
    // Made the thread default before the connection and name are created, so their callbacks are
    // dispatched in this context and run on this thread.
    g_main_context_push_thread_default(context_);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(SERVER_XML, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Static, so the table outlives the registration; only the method-call handler is set.
    static const GDBusInterfaceVTable vtable = {&FakeServer::on_call, nullptr, nullptr, {}};
    if (connection_) {
      registration_ =
          g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications",
                                            node->interfaces[0], &vtable, this, nullptr, nullptr);
      // Name acquired sets owned_, name lost sets failed_; either one releases the constructor's
      // wait.
      owner_ = g_bus_own_name_on_connection(
          connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeServer*>(self)->set_owned(true);
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<FakeServer*>(self)->set_owned(false);
          },
          this, nullptr);
    } else {
      // No connection: marks the failure so the constructor throws at once instead of waiting out
      // WAIT.
      set_owned(false);
    }
    g_main_loop_run(loop_);
    // Teardown runs only after the loop has quit, in reverse order of set-up.
    if (connection_) {
      g_bus_unown_name(owner_);
      g_dbus_connection_unregister_object(connection_, registration_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
  }

  // Answers every held call with an error before quitting, so no call is left pending when the
  // connection closes.
  static gboolean stop(gpointer data) {
    auto* self = static_cast<FakeServer*>(data);
    for (GDBusMethodInvocation* held : self->held_) {
      g_dbus_method_invocation_return_dbus_error(held, "work.velto.Test.Stopped", "server stopped");
    }
    self->held_.clear();
    g_main_loop_quit(self->loop_);
    return G_SOURCE_REMOVE;
  }

  void set_owned(bool owned) {
    std::lock_guard lock(mutex_);
    (owned ? owned_ : failed_) = true;
    changed_.notify_all();
  }

  // Runs on the server thread for each incoming call. Notify records the note and wakes waiters.
  // Any other method gets the capability list. The reply is either sent or, for a server that
  // never answers, dropped while the call is held.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer data) {
    auto* self = static_cast<FakeServer*>(data);
    GVariant* reply = nullptr;
    if (g_strcmp0(method, "Notify") == 0) {
      const gchar *app = nullptr, *title = nullptr, *body = nullptr;
      // &s borrows the strings from params without copying; each nullptr skips the value at its
      // position.
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr, &title, &body, nullptr,
                    nullptr, nullptr);
      std::lock_guard lock(self->mutex_);
      self->notes_.push_back({app, title, body});
      self->changed_.notify_all();
      // The reply id is the note count: the first note gets 1, the third gets 3.
      reply = g_variant_new("(u)", static_cast<guint32>(self->notes_.size()));
    } else {
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      for (const auto& cap : self->caps_) g_variant_builder_add(&caps, "s", cap.c_str());
      reply = g_variant_new("(as)", &caps);
    }
    if (self->answers_) {
      g_dbus_method_invocation_return_value(invocation, reply);
    } else {
      // The reply is floating; sinking and then unreffing it frees it, since it is never sent.
      g_variant_unref(g_variant_ref_sink(reply));
      self->held_.push_back(invocation);  // answered only when the server stops
    }
  }

  const bool answers_;
  const std::vector<std::string> caps_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
  std::vector<GDBusMethodInvocation*> held_;  // server thread only
  std::thread thread_;
  // Guards owned_, failed_ and notes_, shared between the server thread and the test thread;
  // changed_ is notified on each change.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool owned_ = false;
  bool failed_ = false;
  std::vector<Received> notes_;
};

// Each test gets a new bus, built before the test body, so its address is already exported when
// the test runs.
class SessionBusNotificationsTest : public ::testing::Test {
 protected:
  PrivateBus bus_;
};

// A server that lists body-markup must receive the body escaped; one that lists only body must
// receive it as sent. The non-ASCII title must pass through unchanged in both cases.
TEST_F(SessionBusNotificationsTest, TheServerGetsTheTitleAndTheBodyAsPlainText) {
  struct Case {
    std::vector<std::string> caps;
    std::string body_sent;
  };
  const std::string body = "a < b & \"c\"";
  for (const Case& c :
       {Case{{"body", "body-markup"}, "a &lt; b &amp; &quot;c&quot;"}, Case{{"body"}, body}}) {
    SCOPED_TRACE(c.caps.back());
    // The server is created before the notifier, so the name is already owned when show runs.
    FakeServer server(true, c.caps);
    SessionBusNotifications notifications;
    ASSERT_TRUE(notifications.init().has_value());
    notifications.set_app_name("velto-note-desktop");
    Status shown = notifications.show("青禾笺 新消息", body);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_EQ(server.wait_notes(1),
              (std::vector<Received>{{"velto-note-desktop", "青禾笺 新消息", c.body_sent}}));
  }
}

// Neither the capabilities nor the notes are ever answered: every show still returns at once,
// from several threads together, and the notes reach the server once the capability wait is over.
TEST_F(SessionBusNotificationsTest, AServerThatNeverAnswersHoldsUpNoCaller) {
  FakeServer server(false, {"body", "body-markup"});
  // The 200 ms argument keeps the capability wait short, so the notes reach the server soon after.
  SessionBusNotifications notifications(200ms);
  ASSERT_TRUE(notifications.init().has_value());
  std::vector<std::future<Status>> shows;
  // Three shows on separate threads at the same time; each future must become ready within WAIT
  // even though the server holds every call.
  for (const char* title : {"one", "two", "three"}) {
    shows.push_back(
        std::async(std::launch::async, [&, title] { return notifications.show(title, "x"); }));
  }
  for (auto& show : shows) {
    ASSERT_EQ(show.wait_for(WAIT), std::future_status::ready);
    EXPECT_TRUE(show.get().has_value());
  }
  // All three notes reach the server although none is ever answered.
  EXPECT_EQ(server.wait_notes(3).size(), 3U);
}

// A missing server is an error at once; a server that comes is used, one that goes is an error
// again, and the next one is asked afresh how it reads the body.
TEST_F(SessionBusNotificationsTest, ServersComingAndGoing) {
  SessionBusNotifications notifications;
  ASSERT_TRUE(notifications.init().has_value());
  // Only the bus exists and nobody owns the name, so the first show must fail with this exact
  // message.
  Status none = notifications.show("t", "b");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(),
            "notification service: nobody serves org.freedesktop.Notifications on the session bus");

  // Repeats show every 10 ms until it fails, giving up after WAIT; true means the server's
  // departure was noticed.
  auto gone = [&] {
    const auto end = std::chrono::steady_clock::now() + WAIT;
    while (notifications.show("t", "b").has_value()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(10ms);  // the bus daemon drops the name on its own time
    }
    return true;
  };
  struct Server {
    std::vector<std::string> caps;
    std::string body_sent;
  };
  // The first server reads markup and gets "1 &lt; 2"; the second lists only body and must get "1
  // < 2", which passes only if its capabilities are asked again.
  for (const Server& next :
       {Server{{"body", "body-markup"}, "1 &lt; 2"}, Server{{"body"}, "1 < 2"}}) {
    SCOPED_TRACE(next.caps.back());
    {
      FakeServer server(true, next.caps);
      Status shown = notifications.show("t", "1 < 2");
      ASSERT_TRUE(shown.has_value()) << shown.error();
      EXPECT_EQ(server.wait_notes(1).front().body, next.body_sent);
    }
    EXPECT_TRUE(gone());
  }
}

// No fixture bus here: the address points at a socket that does not exist. init still succeeds,
// and only show reports the failure, with the service prefix.
TEST(SessionBusNotificationsNoBus, WithoutASessionBusShowIsAnError) {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velto-test-bus", 1);
  SessionBusNotifications notifications;
  ASSERT_TRUE(notifications.init().has_value());
  Status shown = notifications.show("t", "b");
  ASSERT_FALSE(shown.has_value());
  EXPECT_TRUE(shown.error().starts_with("notification service: ")) << shown.error();
}

}  // namespace
}  // namespace velto::shell::gtk
