/*
 * Builds the tray menus the tests expect, one string per item in the form "id:text" with
 * ":disabled" appended where needed and "-" for a separator. idle_menu covers Idle and the busy
 * states; ready_menu covers Ready.
 */
#pragma once
// The tray menu as UpdateHarness::tray_menu() writes it.
#include <string>
#include <vector>

namespace velto::test {

// The check item is passed in so that the busy states can put their disabled text in its place.
inline std::vector<std::string> idle_menu(const std::string& check = "check-update:检查更新",
                                          const std::string& version = "1.0.0") {
  return {"open:打开青禾笺",
          "autostart:开机自启动",
          check,
          "-",
          "version:版本 " + version + ":disabled",
          "quit:退出"};
}

// In Ready, the install and "later" items follow the check item.
inline std::vector<std::string> ready_menu(const std::string& install_text,
                                           const std::string& version = "1.0.0") {
  return {"open:打开青禾笺",
          "autostart:开机自启动",
          "check-update:检查更新",
          "install-update:" + install_text,
          "later-update:暂不升级（24 小时内不提示）",
          "-",
          "version:版本 " + version + ":disabled",
          "quit:退出"};
}

}  // namespace velto::test
