/*
 * Keeps a registry of tray icons keyed by id, each a shared TrayEntry that the notification area
 * knows by a number, and one hidden top-level window that receives every icon's mouse callbacks,
 * hover timers and the TaskbarCreated broadcast. add creates the window on first use and registers
 * the icon; window_proc sends callbacks to on_callback, which turns mouse messages into events and
 * may open the popup menu, and timers to on_timer, which detects the pointer leaving. Handles
 * given to callers share the entry, so they outlive remove_all clearing the registry at loop end.
 * Balloons borrow an existing icon or a private one.
 */
#include "shell/win32/notify_icons.h"

#include <shellapi.h>

#include <utility>
#include <vector>

#include "shell/win32/icon_image.h"
#include "base/wide_win32.h"
#include "shell/win32/win32_backend.h"

namespace velto::shell::win32 {

// One icon's state. number is both the icon's id with the notification area and the id of its
// hover timer, so either kind of message maps back to the entry through by_number; owns_icon says
// whether remove_all must destroy icon.
struct TrayEntry {
  std::string id;
  UINT number = 0;
  bool menu_on_left_click = true;
  std::function<void(const App&, const TrayIconEvent&)> on_icon_event;  // main thread
  std::string tooltip;
  HICON icon = nullptr;
  bool owns_icon = false;
  // Main thread: whether the pointer is over the icon, and where it was last seen there.
  bool pointer_inside = false;
  POINT last_pointer{};

  // menu is read and replaced only under menu_mutex, a lock of its own that is separate from the
  // registry's mutex_.
  std::mutex menu_mutex;
  MenuRef menu;

  MenuRef current_menu() {
    std::lock_guard lock(menu_mutex);
    return menu;
  }
};

namespace {

constexpr wchar_t kClassName[] = L"VeltoShellTray";

// `text` in a fixed-size field of a Windows structure.
template <std::size_t N>
void copy_truncated(std::string_view text, wchar_t (&out)[N]) {
  // fit_field returns fewer than N units, so the NUL written after the copy always lands inside
  // the array.
  const std::wstring fitted = fit_field(text, N);
  fitted.copy(out, fitted.size());
  out[fitted.size()] = L'\0';
}
// How often the pointer is looked for while it is over an icon: the area sends no "leave".
constexpr UINT kPointerPollMs = 100;

// NIF_MESSAGE makes clicks and moves arrive at window as kCallbackMessage carrying entry.number;
// the same structure serves the first add and the re-adds after TaskbarCreated.
NOTIFYICONDATAW icon_data(HWND window, const TrayEntry& entry) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = entry.number;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_ICON;
  data.uCallbackMessage = NotifyIcons::kCallbackMessage;
  data.hIcon = entry.icon;
  copy_truncated(entry.tooltip, data.szTip);
  return data;
}

// Menu texts are shown as written: "&" would otherwise mark a mnemonic.
std::wstring menu_text(const std::string& text) {
  std::wstring out;
  for (wchar_t c : to_wide(text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

struct Click {
  TrayIconEvent event;
  bool opens_menu = false;
};

// Maps a mouse message to an event; any message not in the table yields nothing. For example
// WM_LBUTTONUP with menu_on_left_click false gives a left Released Click with opens_menu false.
std::optional<Click> click_of(UINT mouse_message, bool menu_on_left_click) {
  using Kind = TrayIconEvent::Kind;
  struct Row {
    UINT message;
    Kind kind;
    MouseButton button;
    ButtonState state;
  };
  static constexpr Row kRows[] = {
      {WM_LBUTTONDOWN, Kind::Click, MouseButton::Left, ButtonState::Pressed},
      {WM_LBUTTONUP, Kind::Click, MouseButton::Left, ButtonState::Released},
      {WM_LBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Left, ButtonState::Pressed},
      {WM_RBUTTONDOWN, Kind::Click, MouseButton::Right, ButtonState::Pressed},
      {WM_RBUTTONUP, Kind::Click, MouseButton::Right, ButtonState::Released},
      {WM_RBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Right, ButtonState::Pressed},
      {WM_MBUTTONDOWN, Kind::Click, MouseButton::Middle, ButtonState::Pressed},
      {WM_MBUTTONUP, Kind::Click, MouseButton::Middle, ButtonState::Released},
      {WM_MBUTTONDBLCLK, Kind::DoubleClick, MouseButton::Middle, ButtonState::Pressed},
  };
  for (const Row& row : kRows) {
    if (row.message != mouse_message) continue;
    // The menu opens on release: always for the right button, for the left when asked.
    const bool opens_menu =
        mouse_message == WM_RBUTTONUP || (mouse_message == WM_LBUTTONUP && menu_on_left_click);
    return Click{{row.kind, row.button, row.state}, opens_menu};
  }
  return std::nullopt;
}

// A caller's view of an entry. It shares the entry, so it stays usable after remove_all, which
// only empties the entry's icon, handler and menu; find makes a new handle on the same entry each
// time.
class NotifyIconHandle final : public TrayIcon {
 public:
  explicit NotifyIconHandle(std::shared_ptr<TrayEntry> entry) : entry_(std::move(entry)) {}
  const std::string& id() const override { return entry_->id; }
  Status set_menu(MenuRef menu) override {
    std::lock_guard lock(entry_->menu_mutex);
    entry_->menu = std::move(menu);
    return {};
  }
  MenuRef menu() const override { return entry_->current_menu(); }

 private:
  std::shared_ptr<TrayEntry> entry_;
};

}  // namespace

// A text fits when its size is below capacity, leaving room for the NUL. Otherwise, with capacity
// 5 and "abcdef", length is 3 and the result is "abc…" (4 units plus NUL = 5); were the third unit
// a high surrogate it would be dropped too, giving "ab…". Capacity 0 or 1 has no room for the mark
// and yields an empty text.
std::wstring fit_field(std::string_view text, std::size_t capacity) {
  std::wstring wide = to_wide(text);
  if (wide.size() < capacity) return wide;
  if (capacity < 2) return {};
  std::size_t length = capacity - 2;  // room for the mark and the NUL
  // The length > 0 test guards the index at capacity 2, where the result is the mark alone.
  if (length > 0 && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF) --length;
  wide.resize(length);
  wide += L'\u2026';
  return wide;
}

// RegisterWindowMessageW gives every process the same number for the same name, and 0 when it
// fails.
NotifyIcons::NotifyIcons(Win32Backend& backend)
    : backend_(backend), taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {}

NotifyIcons::~NotifyIcons() = default;

// GWLP_USERDATA is set only after CreateWindowExW returns, so messages sent during creation find
// no self and go to DefWindowProcW.
LRESULT CALLBACK NotifyIcons::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<NotifyIcons*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (message == kCallbackMessage) {
      self->on_callback(static_cast<UINT>(wparam), LOWORD(lparam));
      return 0;
    }
    if (message == WM_TIMER) {
      self->on_timer(static_cast<UINT>(wparam));
      return 0;
    }
    // The notification area came (back): a new Explorer knows none of our icons.
    if (message == self->taskbar_created_ && self->taskbar_created_ != 0) {
      self->readd_all();
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Creates the window once; it lasts until remove_all nulls window_. The class registration's
// result is not checked, so a window made again after remove_all uses the class still registered.
Status NotifyIcons::ensure_window() {
  if (window_) return {};
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &NotifyIcons::window_proc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  // Top-level and never shown: message-only windows miss the "TaskbarCreated" broadcast.
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return fail("cannot create the tray window: " + system_error_text(GetLastError()));
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  std::lock_guard lock(mutex_);
  window_ = window;
  return {};
}

// A duplicate id is refused before anything is created. The system application icon stands in when
// the spec has none or icon_from_image gives null; owns_icon is set before that fallback, so the
// shared icon is never destroyed. Numbers start at 1 and are never reused.
Result<TrayIconRef> NotifyIcons::add(TraySpec spec) {
  {
    std::lock_guard lock(mutex_);
    if (icons_.contains(spec.id)) return fail("a tray icon " + spec.id + " exists");
  }
  if (Status ready = ensure_window(); !ready) return fail(ready.error());
  auto entry = std::make_shared<TrayEntry>();
  entry->id = spec.id;
  entry->menu_on_left_click = spec.menu_on_left_click;
  entry->on_icon_event = std::move(spec.on_icon_event);
  entry->tooltip = spec.tooltip;
  entry->menu = std::move(spec.menu);
  if (spec.icon) entry->icon = icon_from_image(*spec.icon);
  entry->owns_icon = entry->icon != nullptr;
  if (!entry->icon) entry->icon = LoadIconW(nullptr, IDI_APPLICATION);  // shared, not destroyed
  {
    std::lock_guard lock(mutex_);
    entry->number = next_number_++;
    icons_[entry->id] = entry;
  }
  NOTIFYICONDATAW data = icon_data(window_, *entry);
  // Refused while there is no notification area (a login before Explorer is up): the icon then
  // comes with "TaskbarCreated", like after an Explorer restart.
  Shell_NotifyIconW(NIM_ADD, &data);
  // The NIM_ADD result is not checked: the entry is registered either way, and readd_all adds it
  // when the area appears.
  return TrayIconRef(std::make_shared<NotifyIconHandle>(entry));
}

std::optional<TrayIconRef> NotifyIcons::find(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = icons_.find(id);
  if (it == icons_.end()) return std::nullopt;
  return TrayIconRef(std::make_shared<NotifyIconHandle>(it->second));
}

HWND NotifyIcons::window() const {
  std::lock_guard lock(mutex_);
  return window_;
}

std::optional<UINT> NotifyIcons::number_of(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = icons_.find(id);
  if (it == icons_.end()) return std::nullopt;
  return it->second->number;
}

// A linear scan of icons_; the balloon's private icon is not in it, so its callbacks find no entry
// and are dropped.
std::shared_ptr<TrayEntry> NotifyIcons::by_number(UINT number) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : icons_) {
    if (entry->number == number) return entry;
  }
  return nullptr;
}

// deliver drops events while the backend has no app or the icon has no handler; a menu click still
// opens the menu.
void NotifyIcons::on_callback(UINT number, UINT mouse_message) {
  std::shared_ptr<TrayEntry> entry = by_number(number);
  if (!entry) return;
  std::optional<App> app = backend_.app();
  auto deliver = [&](const TrayIconEvent& event) {
    if (app && entry->on_icon_event) entry->on_icon_event(*app, event);
  };
  // The first move sets pointer_inside, starts a timer with the icon's number and sends Enter;
  // every move then sends Move. last_pointer lets on_timer judge a leave when no rectangle is
  // available.
  if (mouse_message == WM_MOUSEMOVE) {
    GetCursorPos(&entry->last_pointer);
    if (!entry->pointer_inside) {
      entry->pointer_inside = true;
      SetTimer(window_, number, kPointerPollMs, nullptr);
      deliver({TrayIconEvent::Kind::Enter, MouseButton::Left, ButtonState::Released});
    }
    deliver({TrayIconEvent::Kind::Move, MouseButton::Left, ButtonState::Released});
    return;
  }
  std::optional<Click> click = click_of(mouse_message, entry->menu_on_left_click);
  if (!click) return;
  deliver(click->event);
  if (click->opens_menu) open_menu(entry);
}

// A timer whose entry is gone or no longer hovered is killed, so a stale timer stops after one
// tick.
void NotifyIcons::on_timer(UINT number) {
  std::shared_ptr<TrayEntry> entry = by_number(number);
  if (!entry || !entry->pointer_inside) {
    KillTimer(window_, number);
    return;
  }
  POINT pointer{};
  GetCursorPos(&pointer);
  NOTIFYICONIDENTIFIER which{};
  which.cbSize = sizeof(which);
  which.hWnd = window_;
  which.uID = number;
  RECT area{};
  bool inside = false;
  if (SUCCEEDED(Shell_NotifyIconGetRect(&which, &area))) {
    inside = PtInRect(&area, pointer) != FALSE;
  } else {
    // No rectangle to test: a pointer that moved without the icon hearing of it has left.
    inside = pointer.x == entry->last_pointer.x && pointer.y == entry->last_pointer.y;
  }
  // Leave is sent once: pointer_inside goes false and the timer is killed, so the next move starts
  // with a fresh Enter.
  if (inside) return;
  entry->pointer_inside = false;
  KillTimer(window_, number);
  std::optional<App> app = backend_.app();
  if (app && entry->on_icon_event) {
    entry->on_icon_event(*app,
                         {TrayIconEvent::Kind::Leave, MouseButton::Left, ButtonState::Released});
  }
}

// Entries are copied under the lock and added outside it; balloon_icon_ is included so balloons
// keep working once the area is back.
void NotifyIcons::readd_all() {
  std::vector<std::shared_ptr<TrayEntry>> entries;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : icons_) entries.push_back(entry);
    if (balloon_icon_) entries.push_back(balloon_icon_);
  }
  for (const auto& entry : entries) {
    NOTIFYICONDATAW data = icon_data(window_, *entry);
    Shell_NotifyIconW(NIM_ADD, &data);
  }
}

// Command ids are each item's index plus one, since TPM_RETURNCMD reports 0 when nothing is
// chosen: item 0 is id 1.
void NotifyIcons::open_menu(const std::shared_ptr<TrayEntry>& entry) {
  MenuRef menu = entry->current_menu();
  if (!menu) return;
  // Drawn from the entries as they are now, so texts, marks and states are always current.
  const std::vector<MenuItemRef> items = menu->items();
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItemRef& item = items[i];
    if (item->kind() == MenuItemKind::Separator) {
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item->enabled() ? MF_ENABLED : MF_GRAYED);
    if (item->kind() == MenuItemKind::Check) flags |= item->checked() ? MF_CHECKED : MF_UNCHECKED;
    AppendMenuW(popup, flags, i + 1, menu_text(item->text()).c_str());
  }
  POINT at{};
  GetCursorPos(&at);
  // A nonzero SM_MENUDROPALIGNMENT means menus on this system open right-aligned.
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  // The menu closes on a click elsewhere only while its owner is the foreground window.
  SetForegroundWindow(window_);
  const UINT chosen = static_cast<UINT>(TrackPopupMenuEx(
      popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN | align, at.x, at.y,
      window_, nullptr));
  // The empty message posted once the menu has returned is the usual step for tray menus, so that
  // the next one also closes on a click elsewhere.
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(popup);
  // 0 is a dismissed menu and anything above the item count is ignored; items is the list the menu
  // was built from, so the index matches even if the menu changed while open.
  if (chosen == 0 || chosen > items.size()) return;
  const MenuItemRef& item = items[chosen - 1];
  // A check item is toggled before the event goes out, so handlers read its new state.
  if (item->kind() == MenuItemKind::Check) (void)item->set_checked(!item->checked());
  backend_.dispatch_menu_event(item->id());
}

// Off the main thread the call is re-posted with copies of title and body and reports only whether
// posting worked; the task captures this, so the object must outlive it.
Status NotifyIcons::balloon(const std::string& title, const std::string& body) {
  if (!backend_.on_main_thread()) {
    // The icons live on the main thread; showing returns at once either way.
    const bool posted = backend_.post([this, title, body] { (void)balloon(title, body); });
    if (!posted) return fail("event loop has ended");
    return {};
  }
  std::shared_ptr<TrayEntry> entry;
  {
    std::lock_guard lock(mutex_);
    // icons_ is ordered by id, so the balloon goes on the icon with the smallest id, not the first
    // one added.
    if (!icons_.empty()) entry = icons_.begin()->second;
    if (!entry) entry = balloon_icon_;
  }
  if (!entry) {
    if (Status ready = ensure_window(); !ready) return fail(ready.error());
    // A private icon is made once and kept in balloon_icon_ for later balloons; owns_icon stays
    // false, so remove_all leaves the backend's icon alone. Unlike add, a refused NIM_ADD fails
    // the call.
    entry = std::make_shared<TrayEntry>();
    entry->tooltip = backend_.context().package.name;
    entry->icon = backend_.default_icon();  // the backend's, not destroyed here
    if (!entry->icon) entry->icon = LoadIconW(nullptr, IDI_APPLICATION);
    {
      std::lock_guard lock(mutex_);
      entry->number = next_number_++;
      balloon_icon_ = entry;
    }
    NOTIFYICONDATAW data = icon_data(window_, *entry);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return fail("the notification area is not available");
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window_;
  data.uID = entry->number;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  copy_truncated(title, data.szInfoTitle);
  // An empty text takes a balloon away instead of showing one.
  copy_truncated(body.empty() ? std::string(" ") : body, data.szInfo);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data))
    return fail("the notification area refused the notification");
  return {};
}

// Everything is moved out under the lock; then each icon is deleted from the area, its hover timer
// killed, an owned icon destroyed, and handler and menu cleared so handles still held no longer
// reach them. The window goes last.
void NotifyIcons::remove_all() {
  std::vector<std::shared_ptr<TrayEntry>> entries;
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : icons_) entries.push_back(std::move(entry));
    icons_.clear();
    if (balloon_icon_) entries.push_back(std::move(balloon_icon_));
    window = std::exchange(window_, nullptr);
  }
  for (const auto& entry : entries) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = entry->number;
    Shell_NotifyIconW(NIM_DELETE, &data);
    KillTimer(window, entry->number);
    if (entry->owns_icon) DestroyIcon(entry->icon);
    entry->icon = nullptr;
    entry->on_icon_event = nullptr;
    std::lock_guard lock(entry->menu_mutex);
    entry->menu = nullptr;
  }
  if (window) DestroyWindow(window);
}

}  // namespace velto::shell::win32
