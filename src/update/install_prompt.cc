/*
 * Asks the user whether to install a downloaded update and carries out the answer. prompt_install
 * shows a notification and a confirmation dialog, guarded by prompt_open so only one prompt is
 * open at a time; the dialog's answer goes to answer_install_prompt, which clears the guard and
 * calls install_update or refuse_update. Installing writes a batch launcher beside the installer,
 * raises QUIT_REQUESTED, starts the launcher and exits the app. The pending installer is read and
 * cleared only under pending_mutex.
 */
#include "update/install_prompt.h"

#include <fmt/format.h>

#include <filesystem>

#include "base/clock.h"
#include "base/files.h"
#include "base/utf16.h"
#include "config/config_values.h"
#include "app/log.h"
#include "app/quit_flag.h"
#include "update/notice.h"
#include "update/refusal.h"
#include "update/tray_refresh.h"

namespace velto {
namespace fs = std::filesystem;

namespace {

constexpr const char* kInstallLabel = "立即安装";

// Copies the pending installer under the lock, so callers work on it without holding the mutex.
std::optional<PendingInstaller> copy_pending(Updater& updater) {
  std::lock_guard lock(updater.pending_mutex);
  return updater.pending;
}

// Writes the launcher beside the installer and starts it; the failure text.
Status start_launcher(const Updater& updater, const fs::path& installer) {
  if (!installer.has_parent_path()) return fail("installer path has no parent");
  if (!installer.has_filename()) return fail("installer path has no file name");
  // The script sits beside the installer, so the script's own folder (%~dp0) is where it finds the
  // installer.
  const fs::path script = installer.parent_path() / "run-update.bat";
  const std::string name = path_to_utf8(installer.filename());
  if (Status written = write_file(script, launcher_script(name)); !written) {
    return fail(fmt::format("write launcher script: {}", written.error()));
  }
  if (Status started = updater.app.start_process("cmd", {"/C", path_to_utf8(script)}); !started) {
    return fail(fmt::format("spawn launcher: {}", started.error()));
  }
  return {};
}

}  // namespace

// Arguments are {0} installer name, {1} package name, {2} the silent switch. The script pauses,
// runs the installer and waits for it, then starts the package's executable from each LOCALAPPDATA
// folder that holds both it and uninstall.exe. %%d is a batch loop variable and passes through fmt
// unchanged.
std::string launcher_script(std::string_view installer_name) {
  return fmt::format(
      "@echo off\r\n"
      "ping -n 4 127.0.0.1 >NUL\r\n"
      "start /wait \"\" \"%~dp0{0}\"{2}\r\n"
      "for /d %%d in (\"%LOCALAPPDATA%\\*\") do if exist \"%%d\\{1}.exe\" "
      "if exist \"%%d\\uninstall.exe\" start \"\" \"%%d\\{1}.exe\"\r\n"
      "exit /b 0\r\n",
      installer_name, kPackageName, " /S");
}

void prompt_install(const std::shared_ptr<Updater>& updater, const std::string& version) {
  // exchange returns the old value: true means a prompt is already showing, and the flag stays
  // set.
  if (updater->prompt_open->exchange(true)) {
    log_line("update: install prompt already on screen, skip");
    return;
  }
  notify_update(updater->app, fmt::format("青禾笺 {} 已下载", version),
                "稍后弹出确认框时点「立即安装」即可，也可以从托盘菜单选「重启安装」。");
  shell::MessageDialogSpec spec{
      .message =
          fmt::format("新版本（{}）已下载到本地，请问是否现在安装？为确保系统能稳定正常运行，"
                      "建议安装，整体耗时一般小于 1 分钟。",
                      version),
      .title = "青禾笺可以升级了",
      .ok_label = kInstallLabel,
      .cancel_label = "稍后（24 小时）",
  };
  updater->app.dialogs().show_message(std::move(spec), [updater](shell::DialogAnswer answer) {
    answer_install_prompt(updater, answer);
  });
}

void answer_install_prompt(const std::shared_ptr<Updater>& updater,
                           const shell::DialogAnswer& answer) {
  using Kind = shell::DialogAnswer::Kind;
  if (answer.kind == Kind::NotShown) {
    // Nobody was asked: no refusal, and the next prompt may try again.
    updater->prompt_open->exchange(false);
    return;
  }
  // The dialog's install button counts as accepted whether it comes back as Ok, Yes or a custom
  // button with its label.
  const bool accepted = answer.kind == Kind::Ok || answer.kind == Kind::Yes ||
                        (answer.kind == Kind::Custom && answer.label == kInstallLabel);
  updater->prompt_open->exchange(false);
  log_line(fmt::format("update: prompt answered accepted={}", accepted));
  if (accepted) {
    install_update(updater);
  } else {
    refuse_update(updater);
  }
}

void refuse_update(const std::shared_ptr<Updater>& updater) {
  std::optional<PendingInstaller> pending = copy_pending(*updater);
  if (!pending) {
    log_line("update: later clicked without a downloaded installer");
    return;
  }
  // The refusal stores the version with the current time; the installer file stays on disk and
  // only the pending record is dropped.
  record_refusal(*updater, {pending->version, unix_now_secs()});
  log_line(fmt::format("update: version {} refused, next prompt after 24h, keep installer path={}",
                       pending->version, pending->path));
  {
    std::lock_guard lock(updater->pending_mutex);
    updater->pending.reset();
  }
  updater->state.exchange(UpdateState::Idle);
  set_tray_state(*updater, UpdateState::Idle);
}

void install_update(const std::shared_ptr<Updater>& updater) {
  std::optional<PendingInstaller> pending = copy_pending(*updater);
  if (!pending) {
    log_line("update: install clicked without a downloaded installer");
    return;
  }
  // A build that is not installed never starts the installer, but the pending installer is kept.
  if (!updater->installed) {
    log_line("update: install ignored on portable build");
    return;
  }
  const fs::path installer = path_from_utf8(pending->path);
  // A failed metadata query counts as a missing installer, and nothing starts.
  if (Result<fs::file_status> meta = path_metadata(installer);
      !meta || meta->type() == fs::file_type::not_found) {
    log_line(fmt::format("update: installer missing on disk path={}", pending->path));
    return;
  }
  log_line(fmt::format("update: launching installer version={} path={}", pending->version,
                       pending->path));
  // QUIT_REQUESTED is raised before the launcher starts and lowered again if it cannot start, so
  // it stays set only when the app is about to exit.
  QUIT_REQUESTED.exchange(true);
  if (Status started = start_launcher(*updater, installer); !started) {
    QUIT_REQUESTED.exchange(false);
    log_line(fmt::format("update: spawn installer failed: {}", started.error()));
    return;
  }
  log_line("update: installer spawned, exiting current process");
  updater->app.exit(0);
}

}  // namespace velto
