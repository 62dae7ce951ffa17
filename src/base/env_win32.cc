#include "base/env.h"

#include <vector>

#include "base/wide_win32.h"

namespace velto {

// The process environment in UTF-16: the narrow CRT copy holds the ANSI code page's reading
// of the values, which loses every character outside it.
std::optional<std::string> env_utf8(const char* name) {
  const std::wstring wide_name = to_wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                   static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: the length asked for counts the terminating NUL.
    if (length >= buffer.size()) {
      buffer.resize(length + 1);
      continue;
    }
    return from_wide(std::wstring_view(buffer.data(), length));
  }
}

}  // namespace velto
