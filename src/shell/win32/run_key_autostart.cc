/*
 * Registers the running program to start at login by writing a string value under the current
 * user's Run key, named by the product name or else the identifier and holding the program's
 * quoted path. configure must come first; each operation fails while both names are empty.
 * open_run_key reports a missing key as a null handle rather than an error, so disable and
 * is_enabled treat it as nothing registered, while enable creates the key.
 */
#include "shell/win32/run_key_autostart.h"

#include <windows.h>

#include <fmt/format.h>

#include "base/utf16.h"
#include "base/wide_win32.h"
#include "shell/program_file.h"

namespace velto::shell::win32 {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string registry_error(std::string_view what, LSTATUS status) {
  return fmt::format("autostart {}: {}", what, system_error_text(static_cast<DWORD>(status)));
}

// The key, opened with `access`; a missing key is created only when `create`.
Result<HKEY> open_run_key(REGSAM access, bool create) {
  HKEY key = nullptr;
  const LSTATUS status = create ? ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0,
                                                    access, nullptr, &key, nullptr)
                                : ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, access, &key);
  if (status != ERROR_SUCCESS) {
    // Only the open path meets a missing key; the null handle counts as success, and callers must
    // check it before use.
    if (status == ERROR_FILE_NOT_FOUND) return nullptr;
    return fail(registry_error("open run key", status));
  }
  return key;
}

}  // namespace

void RunKeyAutostart::configure(const std::string& identifier, const std::string& product_name) {
  identifier_ = identifier;
  product_name_ = product_name;
}

// The value's name: the product name as users know it, the identifier when there is none.
std::wstring RunKeyAutostart::value_name() const {
  return to_wide(product_name_.empty() ? identifier_ : product_name_);
}

Status RunKeyAutostart::enable() {
  if (identifier_.empty() && product_name_.empty()) return fail("autostart not initialised");
  Result<std::filesystem::path> program = running_program_file();
  if (!program) return fail(fmt::format("autostart program path: {}", program.error()));
  // The full path, quoted, with no arguments.
  const std::wstring command = L"\"" + program->native() + L"\"";
  Result<HKEY> key = open_run_key(KEY_SET_VALUE, true);
  if (!key) return fail(key.error());
  // The size counts the NUL: for C:\a.exe the quoted command is 10 units plus the NUL, 22 bytes.
  const LSTATUS status = ::RegSetValueExW(
      *key, value_name().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
      static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(*key);
  if (status != ERROR_SUCCESS) return fail(registry_error("write run value", status));
  return {};
}

Status RunKeyAutostart::disable() {
  if (identifier_.empty() && product_name_.empty()) return fail("autostart not initialised");
  Result<HKEY> key = open_run_key(KEY_SET_VALUE, false);
  if (!key) return fail(key.error());
  // With no key there is no value to delete.
  if (*key == nullptr) return {};
  const LSTATUS status = ::RegDeleteValueW(*key, value_name().c_str());
  ::RegCloseKey(*key);
  // A value already gone counts as disabled.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    return fail(registry_error("delete run value", status));
  }
  return {};
}

Result<bool> RunKeyAutostart::is_enabled() {
  if (identifier_.empty() && product_name_.empty()) return fail("autostart not initialised");
  Result<HKEY> key = open_run_key(KEY_QUERY_VALUE, false);
  if (!key) return fail(key.error());
  if (*key == nullptr) return false;
  DWORD type = 0;
  // Only existence is asked: a value of any type under the name counts as enabled, and its path is
  // not compared with the running program.
  const LSTATUS status =
      ::RegQueryValueExW(*key, value_name().c_str(), nullptr, &type, nullptr, nullptr);
  ::RegCloseKey(*key);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return fail(registry_error("read run value", status));
  return true;
}

}  // namespace velto::shell::win32
