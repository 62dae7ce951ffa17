/*
 * Blocks the main thread by turning the default GLib context itself, so an answer brought by that
 * same loop can arrive; a one-shot timer flag ends the wait at the limit.
 */
#include "shell/gtk/loop_wait.h"

#include <glib.h>

namespace velto::shell::gtk {

Result<std::vector<Cookie>> wait_turning_loop(CookieWait& wait) {
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(wait.timeout.count()));
  g_source_set_callback(
      timer,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer, nullptr);
  while (!wait.answered() && !expired) g_main_context_iteration(nullptr, TRUE);
  // The timer points at the stack flag `expired`, so it is removed before this frame ends.
  g_source_destroy(timer);
  g_source_unref(timer);
  return wait.outcome();
}

}  // namespace velto::shell::gtk
