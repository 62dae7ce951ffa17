/*
 * Tests the tray icon and its menus on the headless backend. build_tray runs as a RunningApp's
 * set-up step: it creates four items and two menus that share the autostart item, then builds a
 * tray whose handlers record into TrayEvents. Each test starts the loop, acts through the app or
 * the headless driver (changing items, injecting icon or menu events, injecting failures), and
 * compares the driver's views with the recorded events. Each test declares the TrayApp and
 * TrayEvents that the handlers capture by reference before its RunningApp, so they are destroyed
 * after it.
 */
#include <gtest/gtest.h>

#include "fixtures/running_app.h"

namespace velto::shell {
namespace {

using headless::MenuItemView;
using test::RunningApp;

// Filled by the tray's handlers in arrival order. checked_when_handled holds the autostart item's
// check state at each menu event, which shows whether the mark was flipped before the handler ran.
struct TrayEvents {
  std::vector<std::string> menu;
  std::vector<TrayIconEvent> icon;
  std::vector<bool> checked_when_handled;
};

// Handles filled by build_tray. The autostart handle is appended to both menus, so one change to
// it must appear in each.
struct TrayApp {
  MenuItemRef show, autostart, separator, quit;
  MenuRef first, second;
};

// Returns the first failing step's error, so set-up stops there and RunningApp's EXPECT on build()
// reports it.
Status build_tray(App& app, TrayApp& tray, TrayEvents& events, bool menu_on_left_click) {
  // Stores the handle on success and turns the Result into a Status, so each creation below is a
  // one-line early return.
  auto item = [](Result<MenuItemRef> made, MenuItemRef& into) -> Status {
    if (!made) return fail(made.error());
    into = *made;
    return {};
  };
  if (Status s = item(app.menu_item("show", "显示", true), tray.show); !s) return s;
  if (Status s = item(app.check_menu_item("autostart", "开机启动", true, false), tray.autostart);
      !s)
    return s;
  if (Status s = item(app.separator(), tray.separator); !s) return s;
  if (Status s = item(app.menu_item("quit", "退出", true), tray.quit); !s) return s;
  // Both menus are requested before either is checked. A failure of either gives the fixed text
  // "no menu", not the backend's error.
  Result<MenuRef> first = app.menu();
  Result<MenuRef> second = app.menu();
  if (!first || !second) return fail("no menu");
  tray.first = *first;
  tray.second = *second;
  // The append order fixes the view order: show, autostart, separator, quit. The tests index these
  // as 0 to 3.
  for (const MenuItemRef& entry : {tray.show, tray.autostart, tray.separator, tray.quit}) {
    if (Status s = tray.first->append(entry); !s) return s;
  }
  // The same handle is appended to a second menu; it is not a new item.
  if (Status s = tray.second->append(tray.autostart); !s) return s;

  TraySpec spec;
  spec.id = "main";
  spec.tooltip = "青禾笺";
  // A 1 by 1 image has four bytes, one RGBA pixel. ShowsItsTooltipImageAndMenu checks these exact
  // bytes.
  spec.icon = Image{{1, 2, 3, 4}, 1, 1};
  spec.menu = tray.first;
  spec.menu_on_left_click = menu_on_left_click;
  // Each menu event asserts that the handler runs on the main thread. It then records the check
  // state as it stands at call time.
  spec.on_menu_event = [&events, &tray](const App& app, const MenuEvent& event) {
    EXPECT_TRUE(app.on_main_thread());
    events.menu.push_back(event.id);
    events.checked_when_handled.push_back(tray.autostart->checked());
  };
  spec.on_icon_event = [&events](const App&, const TrayIconEvent& event) {
    events.icon.push_back(event);
  };
  Result<TrayIconRef> built = app.build_tray(std::move(spec));
  if (!built) return fail(built.error());
  return {};
}

// Parameterised on menu_on_left_click. INSTANTIATE with Bool() runs the case once with false and
// once with true.
class TrayTest : public ::testing::TestWithParam<bool> {};

TEST(Tray, AMenuItemIsASharedHandleSeenInEveryMenu) {
  TrayApp tray;
  TrayEvents events;
  RunningApp running([&](App& app) { return build_tray(app, tray, events, true); });
  running.start();
  // The test does not rely on the posted task having run when this returns. It waits until
  // checked() reads true before it inspects the menus.
  ASSERT_TRUE(running.app->run_on_main_thread([&] {
    (void)tray.autostart->set_text("开机自启");
    (void)tray.autostart->set_enabled(false);
    (void)tray.autostart->set_checked(true);
  }));
  ASSERT_TRUE(running.driver().wait_until([&] { return tray.autostart->checked(); }, test::kWait));
  // Both menus find the same handle carrying the new text, enabled and checked state, because the
  // item is shared rather than copied.
  for (const MenuRef& menu : {tray.first, tray.second}) {
    std::vector<MenuItemRef> items = menu->items();
    auto found = std::find(items.begin(), items.end(), tray.autostart);
    ASSERT_NE(found, items.end());
    EXPECT_EQ((*found)->text(), "开机自启");
    EXPECT_FALSE((*found)->enabled());
    EXPECT_TRUE((*found)->checked());
  }
  // The driver's view of the first menu, in which autostart sits at index 1.
  std::vector<MenuItemView> view = running.driver().tray("main")->menu;
  ASSERT_EQ(view.size(), 4u);
  EXPECT_EQ(view[1].text, "开机自启");
  EXPECT_FALSE(view[1].enabled);
  EXPECT_TRUE(view[1].checked);

  // The tray shows whatever menu it was given last.
  ASSERT_TRUE((*running.app->tray_by_id("main"))->set_menu(tray.second));
  // After set_menu, the view holds the second menu's single item.
  view = running.driver().tray("main")->menu;
  ASSERT_EQ(view.size(), 1u);
  EXPECT_EQ(view[0].id, "autostart");
}

TEST(Tray, ShowsItsTooltipImageAndMenu) {
  TrayApp tray;
  TrayEvents events;
  RunningApp running([&](App& app) { return build_tray(app, tray, events, true); });
  running.start();
  std::optional<headless::TrayView> view = running.driver().tray("main");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->tooltip, "青禾笺");
  ASSERT_TRUE(view->icon);
  EXPECT_EQ(view->icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  ASSERT_EQ(view->menu.size(), 4u);
  EXPECT_EQ(view->menu[0].id, "show");
  EXPECT_EQ(view->menu[0].kind, MenuItemKind::Normal);
  EXPECT_EQ(view->menu[1].kind, MenuItemKind::Check);
  EXPECT_FALSE(view->menu[1].checked);
  EXPECT_EQ(view->menu[2].kind, MenuItemKind::Separator);
  EXPECT_EQ(view->menu[3].text, "退出");
  // An unknown id gives nothing, both from the driver and from the app.
  EXPECT_FALSE(running.driver().tray("other"));
  EXPECT_FALSE(running.app->tray_by_id("other"));
}

TEST_P(TrayTest, TheMenuOpensOnReleaseOfTheLeftAndRightButtonOnly) {
  const bool menu_on_left_click = GetParam();
  TrayApp tray;
  TrayEvents events;
  RunningApp running([&](App& app) { return build_tray(app, tray, events, menu_on_left_click); });
  running.start();
  using Kind = TrayIconEvent::Kind;
  struct Case {
    TrayIconEvent event;
    bool opens;
  };
  // Only a left release (when enabled) and a right release open the menu. With menu_on_left_click
  // true, the count runs 0, 1, 1, 2 and stays 2; with false it reaches only 1.
  const Case cases[] = {
      {{Kind::Click, MouseButton::Left, ButtonState::Pressed}, false},
      {{Kind::Click, MouseButton::Left, ButtonState::Released}, menu_on_left_click},
      {{Kind::Click, MouseButton::Right, ButtonState::Pressed}, false},
      {{Kind::Click, MouseButton::Right, ButtonState::Released}, true},
      {{Kind::Click, MouseButton::Middle, ButtonState::Released}, false},
      {{Kind::DoubleClick, MouseButton::Left, ButtonState::Released}, false},
      {{Kind::Enter, MouseButton::Left, ButtonState::Released}, false},
      {{Kind::Move, MouseButton::Left, ButtonState::Released}, false},
      {{Kind::Leave, MouseButton::Left, ButtonState::Released}, false},
  };
  // The expected running count is compared after every event, so an unexpected open is tied to the
  // event printed in the message.
  int opened = 0;
  for (const Case& c : cases) {
    running.driver().tray_event("main", c.event);
    opened += c.opens ? 1 : 0;
    EXPECT_EQ(running.driver().tray("main")->menu_opened, opened)
        << int(c.event.kind) << " " << int(c.event.button) << " " << int(c.event.state);
  }
  // The product's handler sees every event.
  EXPECT_EQ(events.icon.size(), std::size(cases));
}

INSTANTIATE_TEST_SUITE_P(MenuOnLeftClick, TrayTest, ::testing::Bool());

TEST(Tray, AMenuEventTurnsACheckMarkOverBeforeTheHandlerRuns) {
  TrayApp tray;
  TrayEvents events;
  RunningApp running([&](App& app) { return build_tray(app, tray, events, true); });
  running.start();
  // autostart starts unchecked. The first event flips it to true before the handler reads it, show
  // leaves it alone, and the second autostart flips it back to false. That gives true, true,
  // false, and it ends unchecked.
  running.driver().menu_event("autostart");
  running.driver().menu_event("show");
  running.driver().menu_event("autostart");
  EXPECT_EQ(events.menu, (std::vector<std::string>{"autostart", "show", "autostart"}));
  EXPECT_EQ(events.checked_when_handled, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(tray.autostart->checked());
}

TEST(Tray, InjectedFailuresReachTheCaller) {
  RunningApp running;
  headless::Driver& driver = running.driver();
  const App& app = *running.app;
  // One MenuItem failure covers normal, check and separator items alike, until it is cleared.
  driver.fail(headless::Op::MenuItem, "item failed");
  EXPECT_EQ(app.menu_item("a", "A", true).error(), "item failed");
  EXPECT_EQ(app.check_menu_item("b", "B", true, true).error(), "item failed");
  EXPECT_EQ(app.separator().error(), "item failed");
  driver.clear_failure(headless::Op::MenuItem);
  EXPECT_TRUE(app.menu_item("a", "A", true));

  driver.fail(headless::Op::Menu, "menu failed");
  EXPECT_EQ(app.menu().error(), "menu failed");
  driver.clear_failure(headless::Op::Menu);

  TraySpec spec;
  spec.id = "main";
  driver.fail(headless::Op::TrayBuild, "no tray host");
  EXPECT_EQ(app.build_tray(spec).error(), "no tray host");
  driver.clear_failure(headless::Op::TrayBuild);
  Result<TrayIconRef> icon = app.build_tray(spec);
  ASSERT_TRUE(icon);
  // A second build with an id already in use fails once the first one has succeeded.
  EXPECT_FALSE(app.build_tray(spec));  // one icon per id

  driver.fail(headless::Op::SetMenu, "set menu failed");
  // A failed set_menu leaves the icon without a menu; its spec gave none.
  EXPECT_EQ((*icon)->set_menu(*app.menu()).error(), "set menu failed");
  EXPECT_EQ((*icon)->menu(), nullptr);
}

TEST(MenuItem, ANormalItemHasNoCheckMark) {
  RunningApp running;
  MenuItemRef item = *running.app->menu_item("show", "显示", true);
  // set_checked on a normal item fails and leaves checked() false.
  EXPECT_FALSE(item->set_checked(true));
  EXPECT_FALSE(item->checked());
  EXPECT_EQ(item->id(), "show");
  // A separator's id is the empty string.
  EXPECT_EQ((*running.app->separator())->id(), "");
}

}  // namespace
}  // namespace velto::shell
