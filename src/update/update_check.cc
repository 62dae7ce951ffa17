/*
 * Runs update checks, from a timed loop or on request, and turns each into one CheckOutcome. A
 * check must move the updater's atomic state from Idle to Checking. It then fetches and validates
 * the feed, compares versions, honours a recent refusal, and reuses a verified cached installer or
 * downloads one. A ready installer is stored as pending, the state becomes Ready and the user is
 * prompted; every other outcome returns the state to Idle. The tray follows each state change, and
 * a manual check also notifies the user.
 */
#include "update/update_check.h"

#include <fmt/format.h>

#include <variant>

#include "app/log.h"
#include "base/clock.h"
#include "base/utf16.h"
#include "shell/runtime.h"
#include "update/install_prompt.h"
#include "update/installer_download.h"
#include "update/notice.h"
#include "update/release.h"
#include "update/tray_refresh.h"

namespace velto {
namespace {

// A verified installer, cached or freshly downloaded, that settled_check stores as pending.
struct InstallerReady {
  PendingInstaller installer;
};
struct UpToDate {};
// A newer version the user postponed within the refusal window.
struct Refused {
  std::string version;
};
struct CheckFailure {
  std::string text;
};
// Another check holds the gate.
struct Busy {};
// Cut short by shutdown: the user quit, nothing failed.
struct Stopped {};
using CheckOutcome = std::variant<InstallerReady, UpToDate, Refused, CheckFailure, Busy, Stopped>;

std::string app_version_string(const shell::App& app) { return app.package_info().version.str(); }

Result<Release> fetch_release(const Updater& updater, std::stop_token stop) {
  net::HttpRequest request;
  request.headers.push_back({"Accept", "application/json"});
  request.stop = stop;
  Result<net::HttpResponse> response = updater.client.get(
      append_query(updater.feed_url, fmt::format("ts={}", unix_now_secs())), std::move(request));
  if (!response) return fail(fmt::format("feed send: {}", response.error()));
  if (response->status() < 200 || response->status() > 299) {
    return fail(fmt::format("feed status {}", net::status_text(response->status())));
  }
  // One byte past the cap is read so a body longer than MAX_FEED_BODY is detected rather than cut
  // off.
  Result<std::string> body = response->read_body(MAX_FEED_BODY + 1);
  if (!body) return fail(fmt::format("feed body: {}", body.error()));
  if (body->size() > MAX_FEED_BODY) {
    return fail(fmt::format("feed body: larger than {} bytes", MAX_FEED_BODY));
  }
  return decode_release(*body);
}

bool refused_recently(Updater& updater, const std::string& version) {
  // Read under refusal_mutex, the lock record_refusal takes when it stores a refusal.
  std::lock_guard lock(updater.refusal_mutex);
  return updater.refusal && refusal_holds(*updater.refusal, version, unix_now_secs());
}

CheckOutcome run_check(Updater& updater, std::stop_token stop) {
  Result<Release> fetched = fetch_release(updater, stop);
  if (!fetched) return CheckFailure{fetched.error()};
  const Release& release = *fetched;
  if (Status valid = validate_release(release); !valid) return CheckFailure{valid.error()};

  const std::string local = app_version_string(updater.app);
  log_line(fmt::format("update: remote={} local={} size={}", release.version, local, release.size));
  if (!is_newer(release.version, local)) {
    log_line("update: already up to date");
    return UpToDate{};
  }
  if (refused_recently(updater, release.version)) {
    log_line(fmt::format("update: {} refused within 24h, skip", release.version));
    return Refused{release.version};
  }
  // A cached installer skips the Downloading state; it is returned only after its length and
  // digest match the release.
  if (std::optional<std::filesystem::path> cached = find_cached_installer(release)) {
    log_line(fmt::format("update: reuse downloaded installer version={} path={}", release.version,
                         path_to_utf8(*cached)));
    return InstallerReady{{release.version, path_to_utf8(*cached)}};
  }
  // The state leaves Checking but is still not Idle, so other checks keep being turned away at the
  // gate.
  updater.state.exchange(UpdateState::Downloading);
  set_tray_state(updater, UpdateState::Downloading, release.version);
  log_line(fmt::format("update: downloading {} ...", release.version));
  Result<PendingInstaller> downloaded =
      download_installer(updater.client, updater.timings.download_timeout, release, stop);
  if (!downloaded) return CheckFailure{downloaded.error()};
  return InstallerReady{std::move(*downloaded)};
}

void finish_idle(Updater& updater) {
  updater.state.exchange(UpdateState::Idle);
  set_tray_state(updater, UpdateState::Idle);
}

// Runs one check through the gate and settles it: state, tray, log and, for a ready
// installer, the prompt. What is left is what a manual check tells the user.
CheckOutcome settled_check(const std::shared_ptr<Updater>& updater, std::stop_token stop) {
  UpdateState expected = UpdateState::Idle;
  // Only an Idle updater moves to Checking; a check that finds Checking, Downloading or Ready
  // returns Busy and changes nothing.
  if (!updater->state.compare_exchange_strong(expected, UpdateState::Checking)) {
    log_line(fmt::format("update: skip check, already {}", state_name(updater->state.load())));
    return Busy{};
  }
  log_line("update: check started");
  set_tray_state(*updater, UpdateState::Checking);

  CheckOutcome outcome = run_check(*updater, stop);
  if (auto* ready = std::get_if<InstallerReady>(&outcome)) {
    const PendingInstaller installer = ready->installer;
    log_line(fmt::format("update: ready version={} path={}", installer.version, installer.path));
    {
      // pending is stored under its mutex before the state is published as Ready.
      std::lock_guard lock(updater->pending_mutex);
      updater->pending = installer;
    }
    updater->state.exchange(UpdateState::Ready);
    set_tray_state(*updater, UpdateState::Ready, installer.version);
    prompt_install(updater, installer.version);
  } else if (auto* failure = std::get_if<CheckFailure>(&outcome)) {
    // A failure during shutdown, such as a cancelled request, becomes Stopped and is not logged as
    // a failure.
    if (stop.stop_requested()) {
      finish_idle(*updater);
      return Stopped{};
    }
    log_line(fmt::format("update: check failed: {}", failure->text));
    finish_idle(*updater);
  } else {
    // UpToDate and Refused only return the state to Idle.
    finish_idle(*updater);
  }
  return outcome;
}

// A manual check that met another one: an installer that is ready is offered again.
void answer_busy(const std::shared_ptr<Updater>& updater) {
  std::optional<std::string> pending_version;
  {
    std::lock_guard lock(updater->pending_mutex);
    if (updater->pending) pending_version = updater->pending->version;
  }
  // Both must hold, the state Ready and an installer pending; otherwise the user is told a check
  // is still running.
  if (updater->state.load() == UpdateState::Ready && pending_version) {
    prompt_install(updater, *pending_version);
    return;
  }
  notify_update(updater->app, "正在检查更新", "上一轮检查还没结束，稍等一下。");
}

}  // namespace

void check_for_update(const std::shared_ptr<Updater>& updater, std::stop_token stop) {
  (void)settled_check(updater, stop);
}

void manual_check(const std::shared_ptr<Updater>& updater, std::stop_token stop) {
  const CheckOutcome outcome = settled_check(updater, stop);
  // Stopped and InstallerReady get no notification here; a ready installer was already prompted in
  // settled_check.
  if (std::holds_alternative<Busy>(outcome)) {
    answer_busy(updater);
  } else if (std::holds_alternative<UpToDate>(outcome)) {
    notify_update(updater->app, fmt::format("已是最新版本 {}", app_version_string(updater->app)),
                  "有新版本时会自动提示。");
  } else if (auto* refused = std::get_if<Refused>(&outcome)) {
    notify_update(updater->app, fmt::format("{} 已推迟升级", refused->version),
                  "24 小时内不再提示，之后可以在托盘里重新检查。");
  } else if (std::holds_alternative<CheckFailure>(outcome)) {
    notify_update(updater->app, "检查更新失败", "网络或官网暂时不可用，稍后再试。");
  }
}

void auto_update_loop(std::stop_token stop, std::shared_ptr<Updater> updater) {
  // timings.sleep replaces the shell's sleep when set; a false result from either ends the loop,
  // as on stop.
  const auto wait = [&](std::chrono::milliseconds duration) {
    return updater->timings.sleep ? updater->timings.sleep(stop, duration)
                                  : shell::sleep_for(stop, duration);
  };
  if (!wait(updater->timings.first_check_delay)) return;
  for (;;) {
    check_for_update(updater, stop);
    // Counted from the end of the check.
    if (!wait(updater->timings.check_interval)) return;
  }
}

}  // namespace velto
