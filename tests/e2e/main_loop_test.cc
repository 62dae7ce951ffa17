// The task loop's thread rules on the GTK backend's GLib loop, which needs no display.
#include "fixtures/task_loop_contract.h"
#include "shell/gtk/main_loop.h"

namespace velto::test {

INSTANTIATE_TYPED_TEST_SUITE_P(Gtk, TaskLoopContract, shell::gtk::MainLoop);

}  // namespace velto::test
