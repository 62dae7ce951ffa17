#include "shell/win32/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf16.h"
#include "base/wide_win32.h"
#include "win32/win32_test_util.h"

namespace velto::shell::win32 {
namespace {

using namespace std::string_literals;
using test::pump_until;

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

// A running instance under an identifier of its own, recording every hand-over.
class RunningInstance {
 public:
  explicit RunningInstance(std::string identifier = test::unique_name("work.velto.test"))
      : identifier_(std::move(identifier)) {
    const Status started =
        instance_.start(identifier_, [this](std::vector<std::string> args, std::string cwd) {
          hand_overs_.push_back({std::move(args), std::move(cwd)});
        });
    EXPECT_TRUE(started) << started.error();
  }
  const std::string& identifier() const { return identifier_; }
  std::vector<HandOver>& hand_overs() { return hand_overs_; }
  SingleInstance& instance() { return instance_; }
  HWND window() const {
    return ::FindWindowW(to_wide(identifier_ + "-sic").c_str(),
                         to_wide(identifier_ + "-siw").c_str());
  }

 private:
  std::string identifier_;
  std::vector<HandOver> hand_overs_;
  SingleInstance instance_;
};

TEST(SingleInstance, ASecondStartHandsOverItsFolderAndArgumentsAndEndsWithZero) {
  RunningInstance running;
  test::TempFolder folder("青禾 笺 (cwd)");
  const std::vector<std::string> extra = {"青禾笺",        "with blank", "",
                                          "quote\"inside", "trailing\\", "--flag=值"};
  std::vector<std::string> args = {"second-start", running.identifier()};
  args.insert(args.end(), extra.begin(), extra.end());
  HANDLE peer = test::start_process(test::peer_program(), args, folder.path());
  ASSERT_NE(peer, nullptr) << system_error_text(::GetLastError());

  EXPECT_TRUE(pump_until([&] { return !running.hand_overs().empty(); }));
  EXPECT_EQ(test::wait_for_exit(peer), 0);
  ::CloseHandle(peer);

  ASSERT_EQ(running.hand_overs().size(), 1u);
  const HandOver& got = running.hand_overs().front();
  EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(got.cwd), folder.path())) << got.cwd;
  // The program's own path first, as the system gave it, then every argument unchanged.
  ASSERT_EQ(got.args.size(), args.size() + 1);
  EXPECT_TRUE(std::filesystem::equivalent(path_from_utf8(got.args[0]), test::peer_program()));
  EXPECT_EQ(std::vector<std::string>(got.args.begin() + 1, got.args.end()), args);
}

TEST(SingleInstance, ASecondStartThatFindsNoWindowStillEndsWithZero) {
  const std::string identifier = test::unique_name("work.velto.test");
  // The mutex of a running instance that has not made its window (or has lost it).
  HANDLE mutex = ::CreateMutexW(nullptr, TRUE, to_wide(identifier + "-sim").c_str());
  ASSERT_NE(mutex, nullptr);
  test::TempFolder folder("no window");
  HANDLE peer =
      test::start_process(test::peer_program(), {"second-start", identifier}, folder.path());
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(test::wait_for_exit(peer), 0);
  ::CloseHandle(peer);
  ::CloseHandle(mutex);
}

// A holder makes its window just after its mutex, and a busy one may take a while: a second
// start that comes between the two keeps looking. Here the window comes once the search has
// paused 300 ms between its looks (counted, not slept).
TEST(SingleInstance, ASecondStartFindsAWindowThatComesAfterItsFirstLooks) {
  using namespace std::chrono_literals;
  const std::string identifier = test::unique_name("work.velto.test");
  std::optional<RunningInstance> late;
  std::chrono::milliseconds paused{0};
  const HWND found = find_instance_window(identifier, [&](std::chrono::milliseconds pause) {
    paused += pause;
    if (paused >= 300ms && !late) late.emplace(identifier);
  });
  ASSERT_TRUE(late) << "gave up after " << paused.count() << " ms";
  EXPECT_NE(found, nullptr);
  EXPECT_EQ(found, late->window());
}

struct CopyDataCase {
  const char* name;
  ULONG_PTR id;
  std::string data;
  std::optional<HandOver> expected;  // nothing: not handled
};

TEST(SingleInstance, CopyDataIdsAndTheirSeparators) {
  RunningInstance running;
  HWND window = running.window();
  ASSERT_NE(window, nullptr);
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<CopyDataCase> cases = {
      {"1543 NUL-separated", 1543, "C:\\dir\0a\0\0b c"s, HandOver{{"a", "", "b c"}, "C:\\dir"}},
      {"1543 folder only", 1543, "C:\\只", HandOver{{}, "C:\\只"}},
      {"1543 invalid UTF-8", 1543, "d\0\xFF"s, HandOver{{fffd}, "d"}},
      {"1542 bar-separated up to the first NUL", 1542, "C:\\a b|x|青 禾\0|ignored"s,
       HandOver{{"x", "青 禾"}, "C:\\a b"}},
      {"1542 without a NUL", 1542, "d|x||y", HandOver{{"x", "", "y"}, "d"}},
      {"1541", 1541, "d\0x"s, std::nullopt},
      {"1544", 1544, "d|x", std::nullopt},
      {"0", 0, "d", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    running.hand_overs().clear();
    std::string data = c.data;
    COPYDATASTRUCT message{c.id, static_cast<DWORD>(data.size()), data.data()};
    const LRESULT handled =
        ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message));
    if (!c.expected) {
      EXPECT_EQ(handled, FALSE);
      EXPECT_TRUE(running.hand_overs().empty());
      continue;
    }
    EXPECT_EQ(handled, TRUE);
    ASSERT_EQ(running.hand_overs().size(), 1u);
    EXPECT_EQ(running.hand_overs()[0].cwd, c.expected->cwd);
    EXPECT_EQ(running.hand_overs()[0].args, c.expected->args);
  }
}

TEST(SingleInstance, TheWindowIsAHiddenTopLevelWindowAndStopReleasesTheName) {
  std::string identifier;
  {
    RunningInstance running;
    identifier = running.identifier();
    HWND window = running.window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(::IsWindowVisible(window));
    // Top-level, not message-only: Windows' FindWindowW finds only those.
    EXPECT_EQ(::GetAncestor(window, GA_PARENT), ::GetDesktopWindow());
    running.instance().stop();
    EXPECT_EQ(running.window(), nullptr);
  }
  // The name is free again: the next start is the running instance, not a second start.
  SingleInstance again;
  const Status started = again.start(identifier, [](auto, auto) {});
  EXPECT_TRUE(started) << started.error();
  again.stop();
}

}  // namespace
}  // namespace velto::shell::win32
