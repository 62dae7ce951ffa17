#pragma once
// Message dialogs with two custom buttons; each answer runs on a waiter thread of its own,
// joined as soon as it ends.
#include <vector>

#include "shell/facilities.h"
#include "shell/gtk/answer_threads.h"

namespace velto::shell::gtk {

class GtkBackend;

class MessageDialogs final : public Dialogs {
 public:
  explicit MessageDialogs(GtkBackend& backend);
  ~MessageDialogs() override;
  void show_message(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer) override;
  // At loop end: open dialogs go unanswered, answer threads are joined.
  void close_all();
  // Called on the main thread with a dialog's answer.
  void answered(std::function<void(DialogAnswer)> on_answer, DialogAnswer answer);

 private:
  void create(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer);

  GtkBackend& backend_;
  AnswerThreads waiters_;
  std::vector<void*> open_;  // GtkWidget* of the dialogs on screen, main thread only
  bool closed_ = false;      // main thread only
};

}  // namespace velto::shell::gtk
