#pragma once
// Helpers of the Windows tests: names no other test run uses, the helper program, and waits
// that keep this thread's messages flowing.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/patience.h"
#include "fixtures/temp_folder.h"

namespace velto::test {

// A name unique to this process and call: "<prefix>-<pid>-<n>".
std::string unique_name(const std::string& prefix);

// The helper program beside the test program.
std::filesystem::path peer_program();

// Starts `program` with `args` (quoted here, independently of the code under test) in `cwd`.
// The process handle, or null.
HANDLE start_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::filesystem::path& cwd);

// A named event that a helper program sets.
class NamedEvent {
 public:
  NamedEvent();
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  const std::string& name() const { return name_; }
  // True once set within the wait.
  bool wait(std::chrono::milliseconds wait = kPatience) const;

 private:
  std::string name_;
  HANDLE event_ = nullptr;
};

// The NUL-terminated fields a helper program wrote to `file`.
std::vector<std::string> read_fields(const std::filesystem::path& file);

// Dispatches this thread's messages until `done` holds or the wait ends; false on timeout.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds wait = kPatience);

// The exit code of a process that ends within the wait, or -1.
long wait_for_exit(HANDLE process, std::chrono::milliseconds wait = kPatience);

}  // namespace velto::test
