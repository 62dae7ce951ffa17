// A helper program the Windows tests start:
//   peer second-start <identifier> [args...]  a second start of the program: hands over, ends 0
//   peer echo-args <file> <event> [args...]   writes its arguments (UTF-8, NUL after each) to
//                                             <file>, then sets the named event
// With VELTO_TEST_INSTALLER_RECORD and VELTO_TEST_INSTALLER_EVENT set it is the stand-in
// installer instead: it records all its arguments there the same way.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/wide_win32.h"
#include "shell/win32/single_instance.h"

namespace {

int record(const std::wstring& file, const std::wstring& event_name,
           const std::vector<std::wstring>& args) {
  std::string text;
  for (const std::wstring& arg : args) {
    text += velto::from_wide_lossy(arg);
    text.push_back('\0');
  }
  HANDLE out = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  const bool ok =
      ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  ::CloseHandle(out);
  if (!ok) return 5;
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str());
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
  const auto installer_record = velto::env_utf8("VELTO_TEST_INSTALLER_RECORD");
  const auto installer_event = velto::env_utf8("VELTO_TEST_INSTALLER_EVENT");
  if (installer_record && installer_event) {
    return record(velto::to_wide(*installer_record), velto::to_wide(*installer_event),
                  std::vector<std::wstring>(args.begin() + 1, args.end()));
  }
  if (args.size() >= 3 && args[1] == L"second-start") {
    velto::shell::win32::SingleInstance instance;
    (void)instance.start(velto::from_wide_lossy(args[2]), [](auto, auto) {});
    return 3;  // it was the first instance: the test's own instance is missing
  }
  if (args.size() >= 4 && args[1] == L"echo-args") {
    return record(args[2], args[3], std::vector<std::wstring>(args.begin() + 4, args.end()));
  }
  std::fputs("peer: unknown mode\n", stderr);
  return 2;
}
