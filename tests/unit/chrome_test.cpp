// The site's window chrome and the diagnostics snapshot, on the fake backend.
#include "chrome/chrome.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "diagnostics/diagnostics.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "app/commands.h"
#include "app/menu.h"

namespace tessary {
namespace {

using test::Record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Checks which calls the "main" window receives and what gets logged when its chrome changes or
// its page is asked for a snapshot. The window tests build a fresh fake app, script any failure or
// answer, and open a log capture before the call under test, since the capture has to be there
// when a record is written. Work posted to the UI queue stays there until run_posted, so a test
// can look at the window in between. The redaction tests need none of this and compare strings
// directly.
std::shared_ptr<fake::FakeWindow> make_main(fake::FakeApp& app) {
  EXPECT_TRUE(app.fake_shell().create_window({.label = "main", .url = "https://tessary.app/chat"}).has_value());
  return app.fake_shell().fake("main");
}

TEST(DesktopChrome, TitleBarNowToolbarAfterOnTheUiQueue) {
  struct Case {
    bool overlay;
    // Calls in the order the window must receive them: the first is checked before the queue runs,
    // the whole list after it.
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {true, {"set_title_bar_style:overlay", "set_unified_toolbar:true"}},
      {false, {"set_title_bar_style:visible", "set_unified_toolbar:false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overlay);
    fake::FakeApp app;
    auto main = make_main(app);
    test::LogCapture log(log::Target::Chrome);
    chrome::desktop_chrome(app, c.overlay);
    // The toolbar waits for the UI queue: only the title bar has changed so far.
    EXPECT_THAT(main->calls(), ElementsAre(c.calls[0]));
    EXPECT_EQ(app.fake_shell().run_posted(), 1u);
    EXPECT_EQ(main->calls(), c.calls);
    EXPECT_THAT(log.records(), IsEmpty());
  }
}

TEST(DesktopChrome, FailuresAreLoggedAndSwallowed) {
  const auto warn = spdlog::level::warn;
  {
    fake::FakeApp app;
    auto main = make_main(app);
    main->fail("set_title_bar_style");
    test::LogCapture log(log::Target::Chrome);
    chrome::desktop_chrome(app, true);
    // A refused title bar ends the work early: no toolbar change is posted, and the failed call's
    // name ends up in the warning.
    EXPECT_EQ(app.fake_shell().posted(), 0u);
    EXPECT_THAT(log.records(), ElementsAre(Record{warn, "tessary_desktop_lib::chrome",
                                                  "could not set the title bar: set_title_bar_style failed"}));
  }
  {
    fake::FakeApp app;
    auto main = make_main(app);
    app.fake_shell().fail_post(true);
    test::LogCapture log(log::Target::Chrome);
    chrome::desktop_chrome(app, false);
    // The title bar changes before the post is tried, so it keeps its new style when the queue
    // refuses the toolbar.
    EXPECT_THAT(main->calls(), ElementsAre("set_title_bar_style:visible"));
    EXPECT_THAT(log.records(), ElementsAre(Record{warn, "tessary_desktop_lib::chrome",
                                                  "could not set the toolbar: queue closed"}));
  }
  {
    // A toolbar the window cannot take is silent.
    fake::FakeApp app;
    auto main = make_main(app);
    main->fail("set_unified_toolbar");
    test::LogCapture log(log::Target::Chrome);
    chrome::desktop_chrome(app, true);
    // The toolbar call fails only when the queued task runs; without this line the empty log would
    // prove nothing.
    app.fake_shell().run_posted();
    EXPECT_THAT(log.records(), IsEmpty());
  }
  {
    // No main window: nothing at all.
    fake::FakeApp app;
    test::LogCapture log(log::Target::Chrome);
    chrome::desktop_chrome(app, true);
    EXPECT_EQ(app.fake_shell().posted(), 0u);
    EXPECT_THAT(log.records(), IsEmpty());
  }
}

// The command resolves whatever happened to the window; a bad argument changes nothing.
TEST(DesktopChromeCommand, ResolvesOrRejectsOnItsArgument) {
  struct Responder final : platform::Responder {
    // Both kinds of answer go into one list, so a second answer or one of the wrong kind would
    // show up.
    std::vector<std::string> answers;
    void resolve(nlohmann::json value) override { answers.push_back("resolve:" + value.dump()); }
    void reject(std::string message) override { answers.push_back("reject:" + message); }
  };
  struct Case {
    nlohmann::json args;
    bool fail_title_bar;
    std::string answer;
    // One call, not two, when the command resolves: the toolbar change waits in a queue that this
    // test does not run. A refused title bar call is recorded too, so the failing case also counts
    // one.
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {{{"overlay", true}}, false, "resolve:null", 1},
      {{{"overlay", false}}, true, "resolve:null", 1},
      {nlohmann::json::object(), false, "reject:missing argument \"overlay\"", 0},
      {{{"overlay", "true"}}, false, "reject:invalid argument \"overlay\"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    fake::FakeApp app;
    app::Core core{{}, {}};
    auto main = make_main(app);
    if (c.fail_title_bar) main->fail("set_title_bar_style");
    auto responder = std::make_shared<Responder>();
    platform::Invocation call{.command = "desktop_chrome", .args = c.args, .window_label = "main",
                              .page_url = "https://tessary.app/chat", .responder = responder};
    ASSERT_TRUE(app::handle_command(core, app, call));
    ASSERT_EQ(responder->answers.size(), 1u);
    // Only the start is compared, which leaves a rejection free to add detail after the quoted
    // argument name.
    EXPECT_TRUE(responder->answers[0].starts_with(c.answer)) << responder->answers[0];
    EXPECT_EQ(main->calls().size(), c.calls);
  }
}

// Diagnostics ------------------------------------------------------------------------------------

TEST(Diagnostics, LogsTheSnapshotWithTheHrefRedacted) {
  const auto info = spdlog::level::info;
  const auto warn = spdlog::level::warn;
  struct Case {
    const char* name;
    platform::Result<std::string> answer;
    std::vector<Record> records;
  };
  // In the first case the href loses its user info, port 8443, query and fragment, leaving scheme,
  // host and path. The title, sockets and errors pass through unchanged, as does an href with
  // nothing to remove.
  const std::vector<Case> cases = {
      {"site with both globals",
       std::string(R"({"href":"https://u:p@tessary.app:8443/chat?token=s3cret#frag","title":"Chat","sockets":[{"url":"wss://x","state":1}],"errors":["boom"]})"),
       {{info, "tessary_desktop_lib::diagnostics",
         R"(diagnostics (menu): {"href":"https://tessary.app/chat","title":"Chat","sockets":[{"url":"wss://x","state":1}],"errors":["boom"]})"}}},
      {"page without them",
       std::string(R"({"href":"tessary-shell://app/connect.html","title":"","sockets":[],"errors":[]})"),
       {{info, "tessary_desktop_lib::diagnostics",
         R"(diagnostics (menu): {"href":"tessary-shell://app/connect.html","title":"","sockets":[],"errors":[]})"}}},
      {"evaluation fails", platform::fail("TypeError: boom"),
       {{warn, "tessary_desktop_lib::diagnostics", "diagnostics eval failed: TypeError: boom"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    auto main = make_main(app);
    main->script_eval_result(c.answer);
    test::LogCapture log(log::Target::Diagnostics);
    diagnostics::log_snapshot(*main, "menu");
    EXPECT_THAT(main->calls(), ElementsAre(std::string("eval_with_result:") + diagnostics::kSnapshotScript));
    EXPECT_EQ(log.records(), c.records);
  }
}

TEST(Diagnostics, AnUndeliverableRequestIsAWarning) {
  fake::FakeApp app;
  auto main = make_main(app);
  // Here the request itself is refused, whereas the failing case above gets an error as its
  // answer; both are logged with the same prefix.
  main->fail("eval_with_result");
  test::LogCapture log(log::Target::Diagnostics);
  diagnostics::log_snapshot(*main, "menu");
  EXPECT_THAT(log.records(), ElementsAre(Record{spdlog::level::warn, "tessary_desktop_lib::diagnostics",
                                                "diagnostics eval failed: eval_with_result failed"}));
}

TEST(Diagnostics, RedactedKeepsOrderAndLeavesOtherTextAlone) {
  // The strings are compared whole, so key order counts: title must stay ahead of href, where a
  // JSON object with sorted keys would swap them.
  EXPECT_EQ(diagnostics::redacted(R"({"title":"t","href":"https://a.b/c?x#y"})"), R"({"title":"t","href":"https://a.b/c"})");
  EXPECT_EQ(diagnostics::redacted("null"), "null");
  EXPECT_EQ(diagnostics::redacted("not json"), "not json");
  // An href that is not a string is replaced by an empty one, so the number 5 is dropped.
  EXPECT_EQ(diagnostics::redacted(R"({"href":5})"), R"({"href":""})");
}

TEST(Diagnostics, DeeplyNestedSiteValuesAreLeftOut) {
  // What a site may leave in its diagnostics globals: a list nested far deeper than any stack.
  const std::size_t levels = 200000;
  const std::string deep = std::string(levels, '[') + std::string(levels, ']');
  // Only the deep list is cut short: the href before it is still redacted and the errors after it
  // survive.
  EXPECT_EQ(diagnostics::redacted(R"({"href":"https://a.b/c?t=1","sockets":)" + deep + R"(,"errors":["e"]})"),
            R"({"href":"https://a.b/c","sockets":[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]],"errors":["e"]})");
  // Sixteen levels of the page's own stay whole.
  const std::string kept = R"({"errors":)" + std::string(15, '[') + "1" + std::string(15, ']') + "}";
  // The object is the first level and the fifteen nested lists make up the rest: 1 + 15 = 16.
  EXPECT_EQ(diagnostics::redacted(kept), kept);
}

TEST(Diagnostics, TheMenuItemSnapshotsTheMainWindow) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  auto main = make_main(app);
  // No scripted result means the request stays open until answer_eval, so the test can see that
  // nothing is logged in between.
  main->script_eval_result(std::nullopt);
  test::LogCapture log(log::Target::Diagnostics);
  app::on_menu_event(core, app, "diagnostics");
  EXPECT_THAT(log.records(), IsEmpty());
  main->answer_eval(std::string(R"({"href":"https://tessary.app/chat","title":"Chat","sockets":[],"errors":[]})"));
  EXPECT_THAT(log.records(), ElementsAre(Record{spdlog::level::info, "tessary_desktop_lib::diagnostics",
                                                R"(diagnostics (menu): {"href":"https://tessary.app/chat","title":"Chat","sockets":[],"errors":[]})"}));
}

}  // namespace
}  // namespace tessary
