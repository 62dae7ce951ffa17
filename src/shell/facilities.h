#pragma once
#include <functional>
#include <string>

#include "base/result.h"

namespace velto::shell {

class Notifications {
 public:
  virtual ~Notifications() = default;
  // Returns at once; the display happens elsewhere.
  virtual Status show(const std::string& title, const std::string& body) = 0;
};

struct MessageDialogSpec {
  std::string message;
  std::string title;
  std::string ok_label;      // the accepting button
  std::string cancel_label;  // the declining button
};

struct DialogAnswer {
  // NotShown: the dialog never reached the screen, so nobody chose anything.
  enum class Kind { Ok, Yes, Cancel, No, Closed, Custom, NotShown };
  Kind kind = Kind::Closed;
  std::string label;  // Custom: the pressed button's label
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Does not wait: the dialog is created on the main thread and `on_answer` runs on a
  // waiter thread of the facility's own, once: with the answer, or NotShown when the dialog
  // could not be shown. A dialog the end of the loop closes gets no call.
  virtual void show_message(MessageDialogSpec spec,
                            std::function<void(DialogAnswer)> on_answer) = 0;
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

}  // namespace velto::shell
