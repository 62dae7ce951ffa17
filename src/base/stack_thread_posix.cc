/*
 * Runs a function on a pthread of a given stack size and joins it.
 */
#include "base/stack_thread.h"

#include <cstring>

#include <pthread.h>

namespace velto {
namespace {

void* thread_main(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Status run_on_stack_thread(std::size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  // Skipped when the stack size was refused, whose code is then reported; &body stays valid
  // because the join below waits.
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, &body);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace velto
