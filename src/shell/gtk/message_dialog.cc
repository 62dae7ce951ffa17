/*
 * Shows two-button message dialogs on the GTK main thread and hands each answer to the caller's
 * callback on a waiter thread. show_message runs create directly or posts it to the main thread.
 * create builds the dialog, ties a heap OpenDialog to its response signal and records the widget
 * in open_. close_all destroys what is left without answering, marks the facility closed and joins
 * the waiters.
 */
#include "shell/gtk/message_dialog.h"

#include <algorithm>

#include <gtk/gtk.h>

#include "shell/gtk/gtk_backend.h"

namespace velto::shell::gtk {
namespace {

// The record for one shown dialog, owned by the response handler's closure and deleted when that
// handler is disconnected or the widget is destroyed.
struct OpenDialog {
  MessageDialogs* owner;
  MessageDialogSpec spec;
  std::function<void(DialogAnswer)> on_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  DialogAnswer answer;
  // Accept is the OK button and Reject the cancel button, as create adds them; any other response,
  // such as closing the window, gives Closed with no label.
  if (response == GTK_RESPONSE_ACCEPT) {
    answer = {DialogAnswer::Kind::Custom, open->spec.ok_label};
  } else if (response == GTK_RESPONSE_REJECT) {
    answer = {DialogAnswer::Kind::Custom, open->spec.cancel_label};
  } else {
    answer = {DialogAnswer::Kind::Closed, ""};
  }
  open->owner->answered(std::move(open->on_answer), std::move(answer));
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `open` through the closure's notify
}

}  // namespace

MessageDialogs::MessageDialogs(GtkBackend& backend)
    : backend_(backend),
      waiters_([&backend](std::function<void()> task) { return backend.post(std::move(task)); }) {}

MessageDialogs::~MessageDialogs() { close_all(); }

void MessageDialogs::show_message(MessageDialogSpec spec,
                                  std::function<void(DialogAnswer)> on_answer) {
  if (backend_.on_main_thread()) {
    create(std::move(spec), std::move(on_answer));
    return;
  }
  backend_.post([this, spec = std::move(spec), on_answer = std::move(on_answer)]() mutable {
    create(std::move(spec), std::move(on_answer));
  });
}

void MessageDialogs::create(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer) {
  // After close_all, creates posted from other threads are dropped and their callbacks never run.
  if (closed_) return;
  // Without a display the caller still hears back, with NotShown.
  if (!backend_.ensure_gtk()) {
    answered(std::move(on_answer), {DialogAnswer::Kind::NotShown, ""});
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_NONE, "%s", spec.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), spec.cancel_label.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), spec.ok_label.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* open = new OpenDialog{this, std::move(spec), std::move(on_answer)};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), open,
      [](gpointer data, GClosure*) { delete static_cast<OpenDialog*>(data); }, GConnectFlags{});
  // Keeps open_ current however a dialog goes away, so close_all never touches a destroyed widget.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto& list = static_cast<MessageDialogs*>(data)->open_;
                     std::erase(list, static_cast<void*>(widget));
                   }),
                   this);
  open_.push_back(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void MessageDialogs::answered(std::function<void(DialogAnswer)> on_answer, DialogAnswer answer) {
  if (!on_answer) return;
  waiters_.start(
      [on_answer = std::move(on_answer), answer = std::move(answer)] { on_answer(answer); });
}

void MessageDialogs::close_all() {
  // Dialogs still on screen go without an answer: quitting is no answer to them.
  std::vector<void*> open;
  open.swap(open_);
  for (void* widget : open) {
    // Disconnecting on_response first keeps the destroy below from producing an answer; the
    // disconnect also frees the OpenDialog.
    g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_response), nullptr);
    gtk_widget_destroy(GTK_WIDGET(widget));
  }
  closed_ = true;
  // Joined last, once no new answer can start.
  waiters_.join_all();
}

}  // namespace velto::shell::gtk
