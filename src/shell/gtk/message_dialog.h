#pragma once
// Message dialogs with two custom buttons; each answer runs on a waiter thread of its own.
#include <mutex>
#include <thread>
#include <vector>

#include "shell/facilities.h"

namespace velto::shell::gtk {

class GtkBackend;

class MessageDialogs final : public Dialogs {
 public:
  explicit MessageDialogs(GtkBackend& backend) : backend_(backend) {}
  ~MessageDialogs() override;
  void show_message(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer) override;
  // At loop end: open dialogs go unanswered, answer threads are joined.
  void close_all();
  // Called on the main thread with a dialog's answer.
  void answered(std::function<void(DialogAnswer)> on_answer, DialogAnswer answer);

 private:
  void create(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer);

  GtkBackend& backend_;
  std::mutex mutex_;
  std::vector<std::thread> waiters_;
  std::vector<void*> open_;  // GtkWidget* of the dialogs on screen, main thread only
  bool closed_ = false;
};

}  // namespace velto::shell::gtk
