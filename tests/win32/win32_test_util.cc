/*
 * Supports tests that drive a second process. Names are made unique per process and per call for
 * named kernel objects. A child is started with a fully quoted command line, and the caller owns
 * the returned process handle. The caller can then wait on a named manual-reset event, pump its
 * own message queue until a condition holds, or wait for the exit code. read_fields splits a file
 * of NUL-separated fields.
 */
#include "win32/win32_test_util.h"

#include <atomic>

#include "base/files.h"
#include "base/utf16.h"
#include "base/wide_win32.h"
#include "shell/program_file.h"

namespace velto::test {

// For example "p" in process 4120 gives "p-4120-1", then "p-4120-2". The atomic counter keeps
// names distinct across threads.
std::string unique_name(const std::string& prefix) {
  static std::atomic<int> counter{0};
  return prefix + "-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

// Returns an empty path when the running program's own path cannot be found.
std::filesystem::path peer_program() {
  Result<std::filesystem::path> self = shell::running_program_file();
  return self ? self->parent_path() / "win32_test_peer.exe" : std::filesystem::path();
}

HANDLE start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd) {
  // Always quoted; a backslash run is doubled before a quote and at the end.
  auto quote = [](const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t run = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++run;
        continue;
      }
      // For the argument a\"b, the run of 1 before the quote becomes 2*1+1=3 backslashes and then
      // the quote. A run not followed by a quote is written as it was.
      out.append(c == L'"' ? 2 * run + 1 : run, L'\\');
      out += c;
      run = 0;
    }
    out.append(2 * run, L'\\');
    return out + L"\"";
  };
  std::wstring line = quote(program.native());
  for (const std::string& arg : args) line += L" " + quote(to_wide(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // No handles are inherited. On failure this returns null; on success the thread handle is closed
  // and only the process handle goes to the caller.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.c_str(), &startup, &process)) {
    return nullptr;
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

NamedEvent::NamedEvent() : name_(unique_name("velto-test-event")) {
  // Manual reset and initially unset. If creation fails event_ stays null, and wait then returns
  // false.
  event_ = ::CreateEventW(nullptr, TRUE, FALSE, to_wide(name_).c_str());
}

NamedEvent::~NamedEvent() {
  if (event_ != nullptr) ::CloseHandle(event_);
}

// False on timeout, on failure, or when the event was never created.
bool NamedEvent::wait(std::chrono::milliseconds wait) const {
  return event_ != nullptr &&
         ::WaitForSingleObject(event_, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
}

std::vector<std::string> read_fields(const std::filesystem::path& file) {
  const Result<std::string> bytes = read_file(file);
  std::vector<std::string> fields;
  if (!bytes) return fields;
  std::string_view rest = *bytes;
  // A last field without a terminator is still kept, and a trailing NUL adds no empty field:
  // "a\0b\0" gives {a, b}, while "a\0\0b" gives {a, "", b}.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    fields.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return fields;
}

// Drains the queue before each check, so done sees what the dispatched messages changed. Returns
// false once the deadline passes without done becoming true.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Sent messages from other processes also end this wait.
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
  }
}

long wait_for_exit(HANDLE process, std::chrono::milliseconds wait) {
  // -1 on timeout, or when the exit code cannot be read.
  if (::WaitForSingleObject(process, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return -1;
  return static_cast<long>(code);
}

}  // namespace velto::test
