// Task dialogs with two custom buttons, answered by a test thread as a user would: each answer
// arrives once, on a waiter thread of the facility's own; closing the facility answers nothing.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/wide_win32.h"
#include "shell/win32/task_dialogs.h"
#include "win32_ui_fixture.h"

namespace velto::shell::win32 {
namespace {

struct Answers {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<DialogAnswer, std::thread::id>> got;

  std::function<void(DialogAnswer)> sink() {
    return [this](DialogAnswer answer) {
      std::lock_guard lock(mutex);
      got.emplace_back(std::move(answer), std::this_thread::get_id());
      changed.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, test::kWait, [&] { return got.size() >= count; });
  }
};

MessageDialogSpec prompt_spec(const std::string& title) {
  return {"新版本（0.0.102）已下载到本地，请问是否现在安装？", title, "立即安装",
          "稍后（24 小时）"};
}

TEST(Win32TaskDialog, EachButtonAndClosingGiveTheirAnswerOnAWaiterThread) {
  const struct {
    const char* title;
    UINT message;
    WPARAM button;
    DialogAnswer::Kind kind;
    const char* label;
  } cases[] = {
      {"青禾笺可以升级了 一", TDM_CLICK_BUTTON, TaskDialogs::kAcceptButton,
       DialogAnswer::Kind::Custom, "立即安装"},
      {"青禾笺可以升级了 二", TDM_CLICK_BUTTON, TaskDialogs::kDeclineButton,
       DialogAnswer::Kind::Custom, "稍后（24 小时）"},
      {"青禾笺可以升级了 三", WM_CLOSE, 0, DialogAnswer::Kind::Closed, ""},
  };
  TaskDialogs dialogs;
  Answers answers;
  std::size_t expected = 0;
  for (const auto& c : cases) {
    dialogs.show_message(prompt_spec(c.title), answers.sink());
    HWND dialog = test::wait_for_own_window(L"#32770", to_wide(c.title).c_str());
    ASSERT_NE(dialog, nullptr) << c.title;
    // Found by its title in UTF-16.
    SendMessageW(dialog, c.message, c.button, 0);
    ASSERT_TRUE(answers.wait_for(++expected)) << c.title;
    std::lock_guard lock(answers.mutex);
    const auto& [answer, thread] = answers.got.back();
    EXPECT_EQ(answer.kind, c.kind) << c.title;
    EXPECT_EQ(answer.label, c.label) << c.title;
    EXPECT_NE(thread, std::this_thread::get_id());
  }
  dialogs.close_all();
  EXPECT_EQ(answers.got.size(), std::size(cases));  // one answer each
}

HRESULT WINAPI fail_to_show(const TASKDIALOGCONFIG*, int*, int*, BOOL*) { return E_OUTOFMEMORY; }

// As without a display: the call succeeds, no button was pressed.
HRESULT WINAPI show_nothing(const TASKDIALOGCONFIG*, int* pressed, int*, BOOL*) {
  *pressed = -1;
  return S_OK;
}

// A dialog that could not be shown is answered NotShown, once, on a waiter thread: the asker
// learns that nobody was asked.
TEST(Win32TaskDialog, ADialogThatCannotBeShownIsAnsweredNotShown) {
  for (const TaskDialogs::ShowFunction show :
       {&fail_to_show, &show_nothing, TaskDialogs::ShowFunction{nullptr}}) {
    Answers answers;
    TaskDialogs dialogs(show);
    dialogs.show_message(prompt_spec("青禾笺 未显示"), answers.sink());
    ASSERT_TRUE(answers.wait_for(1));
    dialogs.close_all();
    std::lock_guard lock(answers.mutex);
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_EQ(answers.got[0].first.kind, DialogAnswer::Kind::NotShown);
    EXPECT_NE(answers.got[0].second, std::this_thread::get_id());
  }
}

TEST(Win32TaskDialog, OpenDialogsCloseWithoutAnAnswerAndLaterOnesNeverShow) {
  TaskDialogs dialogs;
  Answers answers;
  dialogs.show_message(prompt_spec("青禾笺 关闭测试"), answers.sink());
  ASSERT_NE(test::wait_for_own_window(L"#32770", L"青禾笺 关闭测试"), nullptr);
  dialogs.close_all();  // returns once the dialog's thread has ended
  EXPECT_EQ(test::wait_for_own_window(L"#32770", L"青禾笺 关闭测试", std::chrono::milliseconds(0)),
            nullptr);
  dialogs.show_message(prompt_spec("青禾笺 之后"), answers.sink());
  EXPECT_EQ(test::wait_for_own_window(L"#32770", L"青禾笺 之后", std::chrono::milliseconds(0)),
            nullptr);
  std::lock_guard lock(answers.mutex);
  EXPECT_TRUE(answers.got.empty());
}

}  // namespace
}  // namespace velto::shell::win32
