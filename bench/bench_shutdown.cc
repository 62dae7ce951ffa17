// The end of the program with a call in flight that ignores the stop request. Each run is a
// process of its own: the program's set-up on the headless backend, but with the GTK backend's
// notification facility on a private session bus and the backend's cookie waits, so the calls
// are the program's own. Once the call is in flight the run accepts the install prompt
// ("立即安装") or picks "退出" in the tray, and the parent measures from that moment to the
// process's end. The calls:
//   name-owner query     a notification while the bus daemon does not answer (it is stopped):
//                        the facility's name-owner query waits out its reply timeout
//   stalled poll request an inbox request to a 127.0.0.1 server that accepts and never answers
//   unanswered cookie    a cookie query the main thread never answers
//   silent server        a notification to a server that owns the name and never answers
//   all of them          the four at once
// Prints, per call and end, the median and the largest time and how many runs the grace cut
// short (their log ends with the "shutdown:" line).
//   bench_shutdown [runs] [grace-ms|none]    (none: wait for every task, as before the grace)
#include <fmt/format.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "base/files.h"
#include "main/tray.h"
#include "poll/inbox_requests.h"
#include "shell/app.h"
#include "shell/cookie_wait.h"
#include "shell/gtk/notifications.h"
#include "shell/headless/driver.h"
#include "shell/interior/backend.h"
#include "shell/shell_log.h"
#include "update/install_prompt.h"
#include "update/updater.h"
#include "update/updater_start.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum Call : unsigned { kNameOwner = 1, kStalledPoll = 2, kCookie = 4, kSilentServer = 8 };
enum class End { Prompt, Tray };

// A once-set flag with a bounded wait: the bench's own, so a lost signal fails the run.
class Flag {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// The headless backend, with the GTK backend's notification facility and cookie waits.
class BusBackend final : public velto::shell::Backend {
 public:
  explicit BusBackend(std::shared_ptr<velto::shell::Backend> inner) : inner_(std::move(inner)) {}

  velto::Status init_single_instance(
      const std::string& identifier,
      std::function<void(std::vector<std::string>, std::string)> on_second_start) override {
    return inner_->init_single_instance(identifier, std::move(on_second_start));
  }
  velto::Status init_notifications() override { return notes_.init(); }
  velto::Status init_dialogs() override { return inner_->init_dialogs(); }
  velto::Status init_autostart() override { return inner_->init_autostart(); }
  void attach(const velto::shell::App& app) override { inner_->attach(app); }
  // As the GTK backend does once its loop is over: open cookie waits fail at once.
  int run_loop(std::function<void()> first_event) override {
    const int code = inner_->run_loop(std::move(first_event));
    cookie_waits.fail_all("event loop has ended");
    return code;
  }
  bool on_main_thread() const override { return inner_->on_main_thread(); }
  bool post(std::function<void()> task) override { return inner_->post(std::move(task)); }
  bool request_exit(int code) override { return inner_->request_exit(code); }
  velto::Result<velto::shell::WebviewWindow> build_webview_window(
      const velto::shell::WebviewWindowSpec& spec) override {
    return inner_->build_webview_window(spec);
  }
  std::optional<velto::shell::WebViewRef> webview_by_label(std::string_view label) override {
    return inner_->webview_by_label(label);
  }
  velto::Result<velto::shell::MenuItemRef> make_menu_item(velto::shell::MenuItemKind kind,
                                                          const std::string& id,
                                                          const std::string& text, bool enabled,
                                                          bool checked) override {
    return inner_->make_menu_item(kind, id, text, enabled, checked);
  }
  velto::Result<velto::shell::MenuRef> make_menu() override { return inner_->make_menu(); }
  velto::Result<velto::shell::TrayIconRef> build_tray(velto::shell::TraySpec spec) override {
    return inner_->build_tray(std::move(spec));
  }
  std::optional<velto::shell::TrayIconRef> tray_by_id(std::string_view id) override {
    return inner_->tray_by_id(id);
  }
  velto::shell::Notifications& notifications() override { return notes_; }
  velto::shell::Dialogs& dialogs() override { return inner_->dialogs(); }
  velto::shell::Autostart& autostart() override { return inner_->autostart(); }
  velto::Status start_process(const std::string& program,
                              const std::vector<std::string>& args) override {
    return inner_->start_process(program, args);
  }

  velto::shell::CookieWaits cookie_waits;

 private:
  std::shared_ptr<velto::shell::Backend> inner_;
  velto::shell::gtk::SessionBusNotifications notes_;
};

void write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n <= 0) std::_Exit(3);
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool read_all(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct ChildPipes {
  int to_parent;    // 'S': stop the bus daemon now; 'T' + nanoseconds: the end was asked for
  int from_parent;  // 'k': done
};

// One run, as run_program does it: the handle and the backend go before the process ends.
int run_program_once(unsigned calls, End end, std::optional<std::chrono::milliseconds> grace,
                     const fs::path& root, int server_port, ChildPipes pipes) {
  velto::shell::set_shell_log(velto::log_line);
  velto::shell::headless::Headless headless = velto::shell::headless::make_headless();
  auto backend = std::make_shared<BusBackend>(headless.backend);
  velto::shell::headless::Driver& driver = *headless.driver;

  velto::shell::AppContext context;
  context.identifier = "work.velto.note.bench";
  context.package.name = "velto-note-desktop";
  context.package.version = *velto::Version::parse("1.0.0");

  const fs::path installer = root / "updates" / "VeltoNote-9.9.9.exe";
  (void)velto::create_dirs(installer.parent_path());
  (void)velto::write_file(installer, "installer");
  (void)velto::write_file(root / "uninstall.exe", "");

  velto::shell::Builder builder(backend);
  builder.notifications().dialogs().autostart();
  builder.setup([&](velto::shell::App& app) -> velto::Status {
    velto::Result<velto::TrayItems> items = velto::create_tray(app);
    if (!items) return velto::fail(items.error());
    velto::UpdaterOptions options;
    options.timings.first_check_delay = 1h;
    options.program_dir = root;
    velto::init_updater(app, *items, "http://127.0.0.1:9/feed.json", options);
    auto updater = app.state<velto::Updater>();
    if (!updater) return velto::fail("no updater");
    {
      std::lock_guard lock(updater->pending_mutex);
      updater->pending = velto::PendingInstaller{"9.9.9", installer.string()};
    }
    updater->state = velto::UpdateState::Ready;
    if (end == End::Prompt) velto::prompt_install(updater, "9.9.9");
    return {};
  });
  velto::Result<velto::shell::App> built = builder.build(context);
  if (!built) std::_Exit(4);
  velto::shell::App app = *built;

  std::thread drive([&] {
    if (!driver.wait_ready(60s)) std::_Exit(5);
    if (end == End::Prompt &&
        !driver.wait_until([&] { return !driver.open_dialogs().empty(); }, 60s)) {
      std::_Exit(6);
    }
    std::vector<std::shared_ptr<Flag>> in_flight;
    auto spawn = [&](std::function<void(std::stop_token)> call) {
      auto started = std::make_shared<Flag>();
      in_flight.push_back(started);
      app.spawn([started, call = std::move(call)](std::stop_token stop) {
        started->set();
        call(std::move(stop));
      });
    };
    if (calls & kSilentServer) {
      // Returns at once; the facility's own thread waits for the server's capabilities.
      (void)app.notifications().show("青禾笺", "silent server");
    }
    if (calls & kStalledPoll) {
      spawn([server_port](std::stop_token stop) {
        velto::net::HttpClientOptions options;
        options.timeout = 10min;
        velto::Result<velto::net::HttpClient> client = velto::net::HttpClient::build(options);
        velto::Result<velto::ServiceAddress> service =
            velto::ServiceAddress::parse(fmt::format("http://127.0.0.1:{}", server_port));
        if (!client || !service) return;
        (void)velto::fetch_inbox(*client, *service, "session=bench", "org", stop);
      });
    }
    if (calls & kCookie) {
      auto asked = std::make_shared<Flag>();
      in_flight.push_back(asked);
      spawn([&backend = *backend, asked](std::stop_token) {
        (void)backend.cookie_waits.await(
            [&backend](std::function<void()> task) { return backend.post(std::move(task)); },
            [asked](const std::shared_ptr<velto::shell::CookieWait>&) { asked->set(); }, 10min);
      });
    }
    if (calls & kNameOwner) {
      char ack = 0;
      write_all(pipes.to_parent, "S", 1);
      if (!read_all(pipes.from_parent, &ack, 1)) std::_Exit(7);
      spawn([app](std::stop_token) { (void)app.notifications().show("青禾笺", "stopped bus"); });
    }
    for (const auto& flag : in_flight) {
      if (!flag->wait()) std::_Exit(8);
    }
    const auto asked_at = Clock::now().time_since_epoch().count();
    write_all(pipes.to_parent, "T", 1);
    write_all(pipes.to_parent, &asked_at, sizeof asked_at);
    if (end == End::Prompt) {
      const int id = driver.open_dialogs().front().id;
      (void)driver.answer_dialog(id, {velto::shell::DialogAnswer::Kind::Custom, "立即安装"});
    } else {
      driver.menu_event("quit");
    }
  });
  const int code = grace ? app.run(*grace) : app.run();
  drive.join();
  return code;
}

struct Bus {
  pid_t daemon = -1;
  std::string address;
};

Bus start_bus() {
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const std::string fd = std::to_string(out[1]);
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             ("--print-address=" + fd).c_str(), nullptr);
    std::_Exit(127);
  }
  ::close(out[1]);
  std::string address;
  for (char c = 0; ::read(out[0], &c, 1) == 1 && c != '\n';) address += c;
  ::close(out[0]);
  if (address.empty()) {
    std::fputs("bench_shutdown: dbus-daemon did not start\n", stderr);
    std::exit(1);
  }
  return {pid, address};
}

// Owns the notification server's name and then stops, so that nothing it is sent is answered.
pid_t start_silent_server(const std::string& address) {
  int ready[2];
  if (::pipe(ready) != 0) std::exit(1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) std::_Exit(1);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4U), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (!owned) std::_Exit(1);
    write_all(ready[1], "r", 1);
    ::raise(SIGSTOP);
    std::_Exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  if (!read_all(ready[0], &c, 1)) std::exit(1);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(pid, &status, WUNTRACED);  // stopped
  return pid;
}

struct Figures {
  std::vector<double> ms;
  int forced = 0;
  int failed = 0;
};

std::string last_log_line(const fs::path& root) {
  std::ifstream log(root / "appdata" / "velto-note-desktop" / "logs" / "desktop.log");
  std::string line, last;
  while (std::getline(log, line)) last = line;
  return last;
}

// One process from fork to its end.
void measure(unsigned calls, End end, std::optional<std::chrono::milliseconds> grace,
             const Bus& bus, int listener, int server_port, Figures& figures) {
  std::string pattern = (fs::temp_directory_path() / "velto-bench-shutdown-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::exit(1);
  const fs::path root = pattern;
  ::setenv("APPDATA", (root / "appdata").c_str(), 1);
  ::setenv("LOCALAPPDATA", (root / "localappdata").c_str(), 1);
  int up[2], down[2];
  if (::pipe(up) != 0 || ::pipe(down) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(up[0]);
    ::close(down[1]);
    std::exit(run_program_once(calls, end, grace, root, server_port, {up[1], down[0]}));
  }
  ::close(up[1]);
  ::close(down[0]);
  bool stopped_bus = false;
  std::optional<Clock::rep> asked_at;
  for (char what = 0; !asked_at && read_all(up[0], &what, 1);) {
    if (what == 'S') {
      ::kill(bus.daemon, SIGSTOP);
      stopped_bus = true;
      write_all(down[1], "k", 1);
    } else if (what == 'T') {
      Clock::rep at = 0;
      if (read_all(up[0], &at, sizeof at)) asked_at = at;
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto ended_at = Clock::now().time_since_epoch().count();
  if (stopped_bus) ::kill(bus.daemon, SIGCONT);
  ::close(up[0]);
  ::close(down[1]);
  // The stalled requests' connections: taken off the listener's queue and closed.
  for (int conn; (conn = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) ::close(conn);

  if (!asked_at || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ++figures.failed;
  } else {
    figures.ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::duration(ended_at - *asked_at)).count());
    if (last_log_line(root).find(" shutdown: ") != std::string::npos) ++figures.forced;
  }
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::optional<std::chrono::milliseconds> grace = velto::shell::TASK_STOP_GRACE;
  if (argc > 2) {
    grace = std::string(argv[2]) == "none"
                ? std::nullopt
                : std::optional(std::chrono::milliseconds(std::atoi(argv[2])));
  }
  ::signal(SIGPIPE, SIG_IGN);
  const Bus bus = start_bus();
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
  ::unsetenv("VELTO_NOTE_UPDATE_FEED");

  // Accepts (in the kernel's queue) and never answers.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fputs("bench_shutdown: no listener\n", stderr);
    return 1;
  }
  const int port = ntohs(address.sin_port);

  const struct {
    const char* name;
    unsigned calls;
  } cases[] = {
      {"nothing in flight", 0},
      {"name-owner query", kNameOwner},
      {"stalled poll request", kStalledPoll},
      {"unanswered cookie query", kCookie},
      {"silent notification server", kSilentServer},
      {"all of them", kNameOwner | kStalledPoll | kCookie | kSilentServer},
  };
  std::printf("grace %s, %d runs each; ms from the request to the end of the process\n",
              grace ? fmt::format("{} ms", grace->count()).c_str() : "none", runs);
  int failures = 0;
  for (const auto& each : cases) {
    const pid_t silent = (each.calls & kSilentServer) ? start_silent_server(bus.address) : -1;
    for (End end : {End::Prompt, End::Tray}) {
      Figures figures;
      for (int i = 0; i < runs; ++i) measure(each.calls, end, grace, bus, listener, port, figures);
      std::sort(figures.ms.begin(), figures.ms.end());
      const double median = figures.ms.empty() ? 0 : figures.ms[figures.ms.size() / 2];
      const double largest = figures.ms.empty() ? 0 : figures.ms.back();
      std::printf("%s\n",
                  fmt::format("{:<8} {:<28} median={:7.1f} max={:7.1f} forced={}/{}{}",
                              end == End::Prompt ? "prompt" : "tray", each.name, median, largest,
                              figures.forced, figures.ms.size(),
                              figures.failed ? fmt::format(" FAILED={}", figures.failed) : "")
                      .c_str());
      std::fflush(stdout);
      failures += figures.failed;
    }
    if (silent > 0) {
      ::kill(silent, SIGKILL);
      ::waitpid(silent, nullptr, 0);
    }
  }
  ::kill(bus.daemon, SIGTERM);
  ::waitpid(bus.daemon, nullptr, 0);
  return failures == 0 ? 0 : 1;
}
