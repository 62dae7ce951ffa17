#include "update/updater.h"

namespace velto {

void init_updater(const shell::App& app, TrayItems tray_items) {
  (void)app;
  (void)tray_items;
}

void update_check_task(std::stop_token stop, std::shared_ptr<Updater> updater) {
  (void)stop;
  (void)updater;
}

void install_update(const std::shared_ptr<Updater>& updater) { (void)updater; }

void refuse_update(const std::shared_ptr<Updater>& updater) { (void)updater; }

}  // namespace velto
