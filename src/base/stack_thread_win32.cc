#include "base/stack_thread.h"

#include "base/wide_win32.h"

namespace velto {
namespace {

DWORD WINAPI thread_main(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return 0;
}

}  // namespace

Status run_on_stack_thread(std::size_t stack_size, std::function<void()> body) {
  // A reservation, as the main thread's stack is: the size asked for is what the body may use.
  HANDLE thread = ::CreateThread(nullptr, stack_size, &thread_main, &body,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return fail(system_error_text(::GetLastError()));
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return {};
}

}  // namespace velto
