// Zoom steps and limits, and the main window's zoom through the menu on the fake backend.
#include "config/names.h"
#include "page/zoom.h"

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_app.h"
#include "app/menu.h"
#include "main_window/main_window.h"

namespace tessary {
namespace {

using page::ZoomChange;

// Tests zoom from the plain arithmetic up to the window. next_zoom, usable_zoom and zoom_note are
// given bare numbers, then menu events and change_zoom act on a fake window that records the calls
// it gets. Those records show the order that matters: the level is set first, and the note follows
// only if the window took it. The last tests search the built menu for the zoom and find items and
// their keys.
TEST(Zoom, StepsAndLimits) {
  struct Case {
    double from;
    ZoomChange change;
    double to;
  };
  // Levels outside the range come back to the nearest end whatever the distance: 9.0 zoomed out
  // gives 3.0, not a step below 9. NaN compares false with every number, so no step lies above or
  // below it; it becomes 1.0.
  const Case cases[] = {
      {1.0, ZoomChange::In, 1.1},     {1.0, ZoomChange::Out, 0.9},   {1.1, ZoomChange::Out, 1.0},
      {3.0, ZoomChange::In, 3.0},     {0.5, ZoomChange::Out, 0.5},   {2.5, ZoomChange::In, 3.0},
      {1.7, ZoomChange::In, 1.75},    {1.7, ZoomChange::Out, 1.5},   // between steps: the next one
      {1.1004, ZoomChange::In, 1.25},  // a step read back through a float is that step
      {9.0, ZoomChange::Out, 3.0},    {0.1, ZoomChange::In, 0.5},    {2.0, ZoomChange::Reset, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), ZoomChange::In, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(page::next_zoom(c.from, c.change), c.to) << c.from << " " << static_cast<int>(c.change);
}

TEST(Zoom, UsableStoredLevel) {
  // Three outcomes: a level within the range is kept as it is, a positive one beyond it is moved
  // to the nearest limit, and zero, negative or infinite ones give nothing, which the caller can
  // tell from a limited level.
  EXPECT_EQ(page::usable_zoom(1.25), 1.25);
  EXPECT_EQ(page::usable_zoom(8.0), page::kZoomMax);
  EXPECT_EQ(page::usable_zoom(0.01), page::kZoomMin);
  EXPECT_EQ(page::usable_zoom(0.0), std::nullopt);
  EXPECT_EQ(page::usable_zoom(-1.0), std::nullopt);
  EXPECT_EQ(page::usable_zoom(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(Zoom, MenuItemsZoomTheMainWindowAndStopAtTheEnds) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  connect::Loop loop;
  popups::Labels labels;
  ASSERT_TRUE(main_window::build_main_window(app, loop, labels));
  auto main = app.fake_shell().fake(window_labels::kMain);
  ASSERT_TRUE(main);
  // No window is named in the event; the main window, created above, is the one whose level
  // changes.
  app::on_menu_event(core, app, app::menu_id::kZoomIn);
  EXPECT_DOUBLE_EQ(*main->zoom(), 1.1);
  // Twenty presses are more than the steps left above 1.1, so the later ones test that the level
  // stays at the top.
  for (int i = 0; i < 20; ++i) app::on_menu_event(core, app, app::menu_id::kZoomIn);
  EXPECT_DOUBLE_EQ(*main->zoom(), page::kZoomMax);
  app::on_menu_event(core, app, app::menu_id::kZoomReset);
  EXPECT_DOUBLE_EQ(*main->zoom(), 1.0);
  // Control+scroll goes through the window's own handler.
  main->spec().on_zoom_gesture(platform::ZoomGesture::Out);
  EXPECT_DOUBLE_EQ(*main->zoom(), 0.9);
  // At the end of the range nothing more is asked of the window.
  for (int i = 0; i < 20; ++i) app::on_menu_event(core, app, app::menu_id::kZoomOut);
  // Drops the calls recorded so far, so that the next check sees the effect of a single press.
  main->clear_calls();
  app::on_menu_event(core, app, app::menu_id::kZoomOut);
  EXPECT_THAT(main->calls(), ::testing::IsEmpty());
  app::on_menu_event(core, app, app::menu_id::kFind);
  // Find does reach the window, which shows that the empty list before it was not a recorder that
  // had stopped.
  EXPECT_THAT(main->calls(), ::testing::ElementsAre("show_find_bar"));
}

TEST(Zoom, TheNoteSaysTheLevelInWholePercent) {
  struct Case {
    double level;
    const char* note;
  };
  // 0.995 is 99.5 percent and becomes 100, where cutting would give 99; 1.1004 is 110.04 and
  // becomes 110.
  const Case cases[] = {
      {1.0, "100 %"}, {1.1, "110 %"},   {1.25, "125 %"}, {0.67, "67 %"},  {0.5, "50 %"},
      {3.0, "300 %"}, {1.1004, "110 %"},  // a step read back through a float
      {0.995, "100 %"},                   // rounded, not cut
  };
  for (const auto& c : cases) EXPECT_EQ(page::zoom_note(c.level), c.note) << c.level;
}

TEST(Zoom, EachChangeShowsTheNewLevelOverThePage) {
  // Taken from the constant, so a new display time does not break the expected text.
  const std::string shown_for = std::to_string(page::kZoomNoteShown.count()) + "ms";
  fake::FakeApp app;
  ASSERT_TRUE(app.fake_shell().create_window({.label = "main", .url = "https://tessary.app/chat"}));
  auto main = app.fake_shell().fake("main");
  page::change_zoom(*main, ZoomChange::In);
  page::change_zoom(*main, ZoomChange::Reset);
  EXPECT_THAT(main->calls(), ::testing::ElementsAre("set_zoom:1.1", "show_note:110 %:" + shown_for, "set_zoom:1",
                                                    "show_note:100 %:" + shown_for));
  // A level the window refused is not announced.
  main->clear_calls();
  // The fake still records the call it refuses. The level was 1 after the reset, so 1.1 is asked
  // for again, and no show_note may follow.
  main->fail("set_zoom");
  page::change_zoom(*main, ZoomChange::In);
  EXPECT_THAT(main->calls(), ::testing::ElementsAre("set_zoom:1.1"));
}

TEST(Zoom, ViewAndEditMenusOfferZoomAndFind) {
  fake::FakeApp app;
  auto menu = app::build_menu(app);
  ASSERT_TRUE(menu);
  for (const char* id : {app::menu_id::kZoomIn, app::menu_id::kZoomOut, app::menu_id::kZoomReset, app::menu_id::kFind})
    EXPECT_NE(platform::find_item(menu->items, id), nullptr) << id;
  EXPECT_EQ(platform::find_item(menu->items, app::menu_id::kZoomIn)->accelerator, "CmdOrCtrl+Plus");
  EXPECT_EQ(platform::find_item(menu->items, app::menu_id::kFind)->accelerator, "CmdOrCtrl+F");
}

TEST(Zoom, TheKeysEveryBrowserZoomsWithChooseTheZoomItems) {
  fake::FakeApp app;
  auto menu = app::build_menu(app);
  ASSERT_TRUE(menu);
  using Keys = std::vector<std::string>;
  // On many keyboards plus is the shifted equals key, so Control with the unshifted key has to
  // work too. The number pad's keys have names of their own and need their own entries.
  const std::vector<std::tuple<const char*, const char*, Keys>> cases = {
      {app::menu_id::kZoomIn, "CmdOrCtrl+Plus", {"CmdOrCtrl+=", "CmdOrCtrl+KP_Add"}},
      {app::menu_id::kZoomOut, "CmdOrCtrl+-", {"CmdOrCtrl+KP_Subtract"}},
      {app::menu_id::kZoomReset, "CmdOrCtrl+0", {"CmdOrCtrl+KP_0"}},
  };
  for (const auto& [id, shown, others] : cases) {
    SCOPED_TRACE(id);
    const auto* item = platform::find_item(menu->items, id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->accelerator, shown);
    // Compares whole lists, so an extra key or another order fails as well.
    EXPECT_EQ(item->other_accelerators, others);
  }
  // No other item has keys it does not show.
  std::vector<const platform::MenuItem*> pending;
  // Walks the whole menu tree with a list of items still to visit instead of recursion. It holds
  // pointers into the menu, which must not change until the walk ends.
  for (const auto& top : menu->items) pending.push_back(&top);
  while (!pending.empty()) {
    const auto* item = pending.back();
    pending.pop_back();
    for (const auto& child : item->items) pending.push_back(&child);
    const bool zoom = item->id == app::menu_id::kZoomIn || item->id == app::menu_id::kZoomOut ||
                      item->id == app::menu_id::kZoomReset;
    if (!zoom) {
      EXPECT_THAT(item->other_accelerators, ::testing::IsEmpty()) << item->id;
    }
  }
}

}  // namespace
}  // namespace tessary
