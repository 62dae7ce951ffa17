// A helper program the Windows tests start:
//   peer second-start <identifier> [args...]  a second start of the program: hands over, ends 0
//   peer echo-args <file> <event> [args...]   writes its arguments (UTF-8, NUL after each) to
//                                             <file>, then signals the named event
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/wide_win32.h"
#include "shell/win32/single_instance.h"

namespace {

int echo_args(const std::vector<std::wstring>& args) {
  std::string text;
  for (std::size_t i = 4; i < args.size(); ++i) {
    text += velto::from_wide_lossy(args[i]);
    text.push_back('\0');
  }
  HANDLE file = ::CreateFileW(args[2].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                              nullptr) && written == text.size();
  ::CloseHandle(file);
  if (!ok) return 5;
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, args[3].c_str());
  if (event == nullptr) return 6;
  ::SetEvent(event);
  ::CloseHandle(event);
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args(argv, argv + count);
  ::LocalFree(argv);
  if (args.size() >= 3 && args[1] == L"second-start") {
    velto::shell::win32::SingleInstance instance;
    (void)instance.start(velto::from_wide_lossy(args[2]), [](auto, auto) {});
    return 3;  // it was the first instance: the test's own instance is missing
  }
  if (args.size() >= 4 && args[1] == L"echo-args") return echo_args(args);
  std::fputs("peer: unknown mode\n", stderr);
  return 2;
}
