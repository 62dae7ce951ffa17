#pragma once
// One running instance per user session: a named mutex and a hidden window that a second start
// hands its working directory and arguments to.
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace velto::shell::win32 {

class SingleInstance {
 public:
  SingleInstance();
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // On the main thread, before the loop runs. The running instance makes its window on this
  // thread, so `on_second_start(args, cwd)` runs there; a second start hands over and ends the
  // process with 0 inside this call.
  Status start(const std::string& identifier,
               std::function<void(std::vector<std::string>, std::string)> on_second_start);
  // At loop end, on the main thread.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The running instance's window (null when none came). Looked for a while: a holder makes it
// just after its mutex, so a second start can come between the two. `pause` waits between the
// looks.
HWND find_instance_window(const std::string& identifier,
                          const std::function<void(std::chrono::milliseconds)>& pause);

}  // namespace velto::shell::win32
