#include "shell/process.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cwctype>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/wide_win32.h"

namespace velto::shell {
namespace {

bool equals_ignoring_case(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring system_folder(UINT (*get)(wchar_t*, UINT)) {
  std::array<wchar_t, MAX_PATH + 1> buffer{};
  const UINT length = get(buffer.data(), static_cast<UINT>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  return std::wstring(buffer.data(), length);
}

// A bare name is looked up in the system folder, the Windows folder and then PATH, with
// ".exe" added when it has no extension. Unlike CreateProcessW's own search, the current
// folder is never searched: a "cmd.exe" lying in it must not run in place of the system's.
Result<std::wstring> find_program(const std::string& program) {
  std::wstring name = to_wide(program);
  if (name.empty()) return fail(system_error_text(ERROR_FILE_NOT_FOUND));
  if (name.find_first_of(L"\\/:") != std::wstring::npos) {
    if (is_file(name)) return name;
    return fail(system_error_text(ERROR_FILE_NOT_FOUND));
  }
  if (name.find(L'.') == std::wstring::npos) name += L".exe";
  std::vector<std::wstring> folders = {system_folder(&::GetSystemDirectoryW),
                                       system_folder(&::GetWindowsDirectoryW)};
  if (const std::optional<std::string> path = env_utf8("PATH")) {
    std::wstring_view rest = to_wide(*path);
    while (!rest.empty()) {
      const std::size_t semicolon = rest.find(L';');
      std::wstring folder(rest.substr(0, semicolon));
      // PATH entries may be quoted.
      if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
        folder = folder.substr(1, folder.size() - 2);
      }
      folders.push_back(std::move(folder));
      if (semicolon == std::wstring_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  }
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    std::wstring candidate = folder;
    if (candidate.back() != L'\\' && candidate.back() != L'/') candidate += L'\\';
    candidate += name;
    if (is_file(candidate)) return candidate;
  }
  return fail(system_error_text(ERROR_FILE_NOT_FOUND));
}

// One argument as the C runtime's command-line parser reads it back: quoted when it is empty,
// holds white space or a quote, or when `always`; backslashes are doubled only before a quote.
void append_argument(std::wstring& line, std::wstring_view arg, bool always) {
  if (!always && !arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool is_cmd(const std::wstring& program) {
  const std::size_t slash = program.find_last_of(L"\\/");
  return equals_ignoring_case(std::wstring_view(program).substr(slash + 1), L"cmd.exe");
}

Result<std::wstring> command_line(const std::wstring& program,
                                  const std::vector<std::string>& args) {
  std::wstring line;
  append_argument(line, program, true);
  std::vector<std::wstring> wide_args;
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) return fail("argument contains a NUL character");
    wide_args.push_back(to_wide(arg));
  }
  // cmd /C takes the rest of the line as a command of its own. Quoted once, a path with "(",
  // ")" or "&" in it (a user folder "Li (Work)") loses its quotes and is split; wrapped in one
  // more pair, which cmd always removes, each argument stays quoted.
  if (is_cmd(program) && !wide_args.empty() && equals_ignoring_case(wide_args[0], L"/C")) {
    line += L" ";
    line += wide_args[0];
    line += L" \"";
    for (std::size_t i = 1; i < wide_args.size(); ++i) {
      if (i > 1) line += L' ';
      append_argument(line, wide_args[i], true);
    }
    line += L'"';
    return line;
  }
  for (const std::wstring& arg : wide_args) {
    line += L' ';
    append_argument(line, arg, false);
  }
  return line;
}

// Inheritable copies of this process's standard handles, closed with the object. A windowed
// program usually has none.
class StandardHandles {
 public:
  StandardHandles() {
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      HANDLE own = ::GetStdHandle(which);
      HANDLE copy = nullptr;
      if (own != nullptr && own != INVALID_HANDLE_VALUE &&
          ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                            DUPLICATE_SAME_ACCESS)) {
        list_.push_back(copy);
      }
      copies_.push_back(copy);
    }
  }
  ~StandardHandles() {
    for (HANDLE h : list_) ::CloseHandle(h);
  }
  StandardHandles(const StandardHandles&) = delete;
  StandardHandles& operator=(const StandardHandles&) = delete;

  bool any() const { return !list_.empty(); }
  HANDLE input() const { return copies_[0]; }
  HANDLE output() const { return copies_[1]; }
  HANDLE error() const { return copies_[2]; }
  std::vector<HANDLE>& list() { return list_; }

 private:
  std::vector<HANDLE> copies_;
  std::vector<HANDLE> list_;
};

// Limits what the child inherits to the standard handles: any other handle that happens to
// be inheritable (a socket, a file another thread has open) stays ours.
class HandleListAttribute {
 public:
  explicit HandleListAttribute(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = ::GetLastError();
      return;
    }
    list_ = list;
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                     handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
      error_ = ::GetLastError();
    }
  }
  ~HandleListAttribute() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;

  DWORD error() const { return error_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = ERROR_SUCCESS;
};

constexpr DWORD kNoWindow = 0x08000000;  // CREATE_NO_WINDOW

}  // namespace

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  Result<std::wstring> resolved = find_program(program);
  if (!resolved) return fail(resolved.error());
  Result<std::wstring> line = command_line(*resolved, args);
  if (!line) return fail(line.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  DWORD flags = kNoWindow;
  StandardHandles standard;
  std::optional<HandleListAttribute> inherit;
  if (standard.any()) {
    inherit.emplace(standard.list());
    if (inherit->error() != ERROR_SUCCESS) return fail(system_error_text(inherit->error()));
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard.input();
    startup.StartupInfo.hStdOutput = standard.output();
    startup.StartupInfo.hStdError = standard.error();
    startup.lpAttributeList = inherit->get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(resolved->c_str(), line->data(), nullptr, nullptr, standard.any(), flags,
                        nullptr, nullptr, &startup.StartupInfo, &process)) {
    return fail(system_error_text(::GetLastError()));
  }
  // Not waited for: it outlives us.
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

// Not ExitProcess (nor _Exit, which ends in it): that still runs every DLL's detach code, which
// can wait for a lock that one of the threads it has just cut off was holding.
void end_process_now(int code) {
  std::fflush(nullptr);
  if (::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code))) {
    // The termination is under way and takes this thread too.
    for (;;) ::Sleep(INFINITE);
  }
  std::_Exit(code);
}

}  // namespace velto::shell
