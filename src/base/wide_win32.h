#pragma once
// Windows only: the UTF-16 helpers over wchar_t (UTF-16 on Windows), for the W functions of
// the system, and the system's text for an error code.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/utf16.h"

namespace velto {

// Each invalid UTF-8 sequence becomes U+FFFD.
inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string wide = utf8_to_utf16_lossy(utf8);
  return std::wstring(wide.begin(), wide.end());
}

// Nothing when the text holds an unpaired surrogate.
inline std::optional<std::string> from_wide(std::wstring_view wide) {
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

// Each unpaired surrogate becomes U+FFFD.
inline std::string from_wide_lossy(std::wstring_view wide) {
  return utf16_to_utf8_lossy(std::u16string(wide.begin(), wide.end()));
}

// The system's message for a GetLastError code, without its trailing line break.
inline std::string system_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer != nullptr) text = from_wide_lossy(std::wstring_view(buffer, length));
  if (buffer != nullptr) ::LocalFree(buffer);
  text = std::string(trim_white_space_end(text));
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

}  // namespace velto
