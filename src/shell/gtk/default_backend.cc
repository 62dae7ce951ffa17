/*
 * Makes the GTK backend the program's default backend.
 */
#include "shell/app.h"
#include "shell/gtk/gtk_backend.h"

namespace velto::shell {

std::shared_ptr<Backend> make_default_backend() { return std::make_shared<gtk::GtkBackend>(); }

}  // namespace velto::shell
