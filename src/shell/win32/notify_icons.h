#pragma once
// Tray icons in the notification area (Shell_NotifyIconW), their popup menus and balloons.
// Private to the Win32 backend.
#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/tray.h"

namespace velto::shell::win32 {

class Win32Backend;
struct TrayEntry;

// `text` as it fits a fixed field of `capacity` UTF-16 units with its NUL: a longer one is cut
// at a character boundary, never between the halves of a surrogate pair, and ends with "…".
std::wstring fit_field(std::string_view text, std::size_t capacity);

class NotifyIcons {
 public:
  // The message the notification area sends the icons' window: wParam is the icon's number,
  // the low word of lParam the mouse message.
  static constexpr UINT kCallbackMessage = WM_APP + 16;

  explicit NotifyIcons(Win32Backend& backend);
  ~NotifyIcons();
  NotifyIcons(const NotifyIcons&) = delete;
  NotifyIcons& operator=(const NotifyIcons&) = delete;

  // Main thread.
  Result<TrayIconRef> add(TraySpec spec);
  std::optional<TrayIconRef> find(std::string_view id);
  // A balloon on the first icon, or on an icon of its own when there is none. Any thread.
  Status balloon(const std::string& title, const std::string& body);
  // At loop end, main thread: every icon leaves the notification area.
  void remove_all();

  // The window that receives the icons' messages (null before the first icon) and an icon's
  // number, as the notification area knows them.
  HWND window() const;
  std::optional<UINT> number_of(std::string_view id) const;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  Status ensure_window();
  void on_callback(UINT number, UINT mouse_message);
  void on_timer(UINT number);
  void readd_all();
  void open_menu(const std::shared_ptr<TrayEntry>& entry);
  std::shared_ptr<TrayEntry> by_number(UINT number) const;

  Win32Backend& backend_;
  UINT taskbar_created_ = 0;
  mutable std::mutex mutex_;  // the registry, the window handle and every Shell_NotifyIconW call
  HWND window_ = nullptr;
  UINT next_number_ = 1;
  std::map<std::string, std::shared_ptr<TrayEntry>, std::less<>> icons_;
  std::shared_ptr<TrayEntry> balloon_icon_;  // only when there was no tray icon to use
};

}  // namespace velto::shell::win32
