// App links on the fake backend: which route each link opens, what reaches the log, and how the
// links that started the application and later ones reach the main window.
#include "links/links.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect/connect.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "app/wiring.h"
#include "main_window/main_window.h"

namespace tessary {
namespace {

using test::EnvOverride;
using test::Record;
using test::wait_until;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr auto kDeadline = 5s;
constexpr const char* kTarget = "tessary_desktop_lib::links";

Record info(std::string text) { return {spdlog::level::info, kTarget, std::move(text)}; }
Record warning(std::string text) { return {spdlog::level::warn, kTarget, std::move(text)}; }

std::shared_ptr<fake::FakeWindow> make_main(fake::FakeApp& app, std::string shown = "https://tessary.app/chat") {
  EXPECT_TRUE(app.fake_shell().create_window({.label = "main", .url = shown}).has_value());
  auto main = app.fake_shell().fake("main");
  main->set_url(std::move(shown));
  return main;
}

// The calls `open_in_main` makes for a route while the site shows.
std::vector<std::string> routed(const std::string& route) {
  return {"unminimize", "show", "set_focus", "eval:" + main_window::routing_script(route, std::nullopt)};
}

struct LinkCase {
  const char* link;
  std::optional<std::string> route;  // nothing: refused
  Record logged;
};

const std::vector<LinkCase> kLinks = {
    {"tessary://chat/thread/42?ref=mail#top", "/chat/thread/42?ref=mail", info("link -> /chat/thread/42")},
    {"tessary://settings/", "/settings", info("link -> /settings")},
    {"tessary://", "/chat", info("link -> /chat")},
    {"tessary://inbox/a/../b", "/inbox/b", info("link -> /inbox/b")},
    {"https://tessary.app/chat", std::nullopt, warning("ignored link with scheme https")},
    // Schemes are case-insensitive; hosts of a non-special scheme keep their case.
    {"TESSARY://settings/", "/settings", info("link -> /settings")},
    {"tessary://Inbox", "/Inbox", info("link -> /Inbox")},
    // No page names the chat page; the rest of the path still follows.
    {"tessary:///thread/7", "/chat/thread/7", info("link -> /chat/thread/7")},
    {"tessary:", "/chat", info("link -> /chat")},
    {"tessary:?q=hello%20there", "/chat?q=hello%20there", info("link -> /chat")},
    // Without slashes the path names the page (it once gave "/chatchat").
    {"tessary:chat", "/chat", info("link -> /chat")},
    {"tessary:settings/", "/settings", info("link -> /settings")},
    {"tessary:inbox/a/../b?x=1#f", "/inbox/b?x=1", info("link -> /inbox/b")},
    {"tessary:chat/thread/42", "/chat/thread/42", info("link -> /chat/thread/42")},
    {"tessary:/settings", "/chat/settings", info("link -> /chat/settings")},  // as tessary:///settings
    {"tessary:..", "/", info("link -> /")},
    // Every trailing slash goes; an empty query stays a query.
    {"tessary://inbox///", "/inbox", info("link -> /inbox")},
    {"tessary://inbox?", "/inbox?", info("link -> /inbox")},
    // Dot segments, also percent-encoded ones, cannot climb out of the page or the site.
    {"tessary://inbox/../../../etc", "/inbox/etc", info("link -> /inbox/etc")},
    {"tessary://inbox/%2e%2e/%2E%2E/x", "/inbox/x", info("link -> /inbox/x")},
    {"tessary://../x", "/x", info("link -> /x")},
    {"tessary://..", "/", info("link -> /")},
    // Found by fuzzing: climbing over the page left "//host/..." behind, a scheme-relative URL
    // that took the main window to another host. Only one leading slash is kept.
    {"tessary://..//evil.example/p?q", "/evil.example/p?q", info("link -> /evil.example/p")},
    {"tessary:x/..//evil.example/p", "/evil.example/p", info("link -> /evil.example/p")},
    {"tessary:xy/../////\xdb:/", "/%EF%BF%BD:", info("link -> /%EF%BF%BD:")},  // invalid UTF-8: U+FFFD
    {"tessary://../", "/", info("link -> /")},
    // The port is not part of the page; spaces and quotes are percent-encoded.
    {"tessary://chat:8080/a b", "/chat/a%20b", info("link -> /chat/a%20b")},
    {"tessary://chat/\"x'", "/chat/%22x'", info("link -> /chat/%22x'")},
    // A query holding "#" or "?" never reaches the log.
    {"tessary://chat?token=s3cret?x", "/chat?token=s3cret?x", info("link -> /chat")},
    {"tessary-shell://app/connect.html", std::nullopt, warning("ignored link with scheme tessary-shell")},
    {"mailto:someone@example.com", std::nullopt, warning("ignored link with scheme mailto")},
    {"file:///etc/passwd", std::nullopt, warning("ignored link with scheme file")},
    {"javascript:alert(1)", std::nullopt, warning("ignored link with scheme javascript")},
};

TEST(Links, RouteAndLogOfEachLink) {
  for (const auto& c : kLinks) {
    SCOPED_TRACE(c.link);
    auto link = url::Url::parse(c.link);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(links::route(*link), c.route);

    fake::FakeApp app;

    connect::Loop loop;
    auto main = make_main(app);
    test::LogCapture log(log::Target::Links);
    links::open(app, loop, *link);
    EXPECT_THAT(log.records(), ElementsAre(c.logged));
    if (c.route)
      EXPECT_THAT(main->calls(), ElementsAreArray(routed(*c.route)));
    else
      EXPECT_THAT(main->calls(), IsEmpty()) << "a refused link must not touch the main window";
  }
}

TEST(Links, TheQueryReachesTheSiteButNeverTheLog) {
  fake::FakeApp app;
  connect::Loop loop;
  auto main = make_main(app);
  test::LogCapture log(log::Target::Links);
  test::LogCapture root(log::Target::Root);
  links::open(app, loop, *url::Url::parse("tessary://chat/thread/42?ref=mail&token=abc#top"));
  ASSERT_EQ(main->calls().size(), 4u);
  EXPECT_THAT(main->calls().back(), HasSubstr("ref=mail&token=abc"));
  EXPECT_THAT(main->calls().back(), Not(HasSubstr("#top"))) << "the fragment is dropped";
  for (auto& record : log.records()) EXPECT_THAT(record.text, Not(HasSubstr("ref=")));
  EXPECT_THAT(root.records(), IsEmpty());
}

TEST(Links, AnEventRoutesEachLinkInOrderAndRefusesUnreadableOnesWithAWarning) {
  fake::FakeApp app;
  app::Core core{{}, {}};
  auto main = make_main(app);
  test::LogCapture log(log::Target::Links);
  app::on_open(core, app, {"tessary://inbox/1", "not a link ?secret", "", "tessary://settings", "https://x.test/"});
  std::vector<std::string> expected = routed("/inbox/1");
  for (auto& call : routed("/settings")) expected.push_back(call);
  EXPECT_THAT(main->calls(), ElementsAreArray(expected));
  EXPECT_THAT(log.records(), ElementsAre(info("link -> /inbox/1"), warning("ignored link with scheme (none)"),
                                         warning("ignored link with scheme (none)"), info("link -> /settings"),
                                         warning("ignored link with scheme https")));
}

// Texts that are no URL are refused as loudly as links of another scheme, naming the scheme only.
TEST(Links, RefusedTextsGetTheLinkWarning) {
  const std::vector<std::pair<std::string, Record>> cases = {
      {"tessary://chat:99999/secret", warning("ignored link with scheme tessary")},  // port out of range
      {"tessary://chat:8o80/x", warning("ignored link with scheme tessary")},        // port not a number
      {"TESSARY://chat:-1/", warning("ignored link with scheme tessary")},
      {"tessary://chat/\xff\xfe?token=s3cret", warning("ignored link with scheme tessary")},  // not UTF-8
      {"tessary:xy/\xdb:/", warning("ignored link with scheme tessary")},
      {"https://exa mple.com/?token=s3cret", warning("ignored link with scheme https")},
      {"1tessary://chat", warning("ignored link with scheme (none)")},
      {"tes sary://chat", warning("ignored link with scheme (none)")},
      {"/chat?token=s3cret", warning("ignored link with scheme (none)")},
      {std::string(5000, 'x') + "://y:99999", warning("ignored link with scheme " + std::string(197, 'x') + "...")},
  };
  for (const auto& [text, logged] : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    fake::FakeApp app;
    connect::Loop loop;
    auto main = make_main(app);
    test::LogCapture log(log::Target::Links);
    links::open_all(app, loop, {text});
    EXPECT_THAT(log.records(), ElementsAre(logged));
    EXPECT_THAT(main->calls(), IsEmpty());
  }
}

// A second launch hands its arguments over as bytes: a link that is not UTF-8 could not travel as
// a link and is refused with the warning; the launch still brings the main window forward.
TEST(Links, ASecondLaunchsUnreadableLinkGetsTheLinkWarning) {
  const std::vector<std::pair<std::vector<std::string>, std::vector<Record>>> cases = {
      {{"tessary://chat/\xff?token=s3cret"}, {warning("ignored link with scheme tessary")}},
      {{"--hidden", "TESSARY:\xc3("}, {warning("ignored link with scheme tessary")}},
      {{"https://x.test/\xfe", "tessary://\xff"},
       {warning("ignored link with scheme https"), warning("ignored link with scheme tessary")}},
      {{"--hidden"}, {}},
      {{"plain-\xff-file"}, {}},  // not a link
      {{"tessary://chat"}, {}},     // a readable link reaches the shell through "open" instead
  };
  for (const auto& [arguments, logged] : cases) {
    SCOPED_TRACE(arguments.back());
    fake::FakeApp app;
    app::Core core{{}, {}};
    auto main = make_main(app);
    test::LogCapture log(log::Target::Links);
    app::on_second_launch(core, app, arguments);
    EXPECT_THAT(log.records(), ElementsAreArray(logged));
    EXPECT_THAT(main->calls(), ::testing::Contains("show"));
  }
}

TEST(Links, WithoutAMainWindowALinkIsLoggedAndDropped) {
  fake::FakeApp app;
  connect::Loop loop;
  test::LogCapture log(log::Target::Links);
  links::open(app, loop, *url::Url::parse("tessary://inbox"));
  EXPECT_THAT(log.records(), ElementsAre(info("link -> /inbox")));
  EXPECT_THAT(app.fake_shell().windows(), IsEmpty());
}

TEST(Links, ListenRoutesTheLinksThatStartedTheApplication) {
  fake::FakeApp app;
  connect::Loop loop;
  app.set_launch_uris({"tessary://inbox/1", "tessary://settings/"});
  auto main = make_main(app);
  links::listen(app, loop);
  std::vector<std::string> expected = routed("/inbox/1");
  for (auto& call : routed("/settings")) expected.push_back(call);
  EXPECT_THAT(main->calls(), ElementsAreArray(expected));

  fake::FakeApp none;
  auto quiet = make_main(none);
  test::LogCapture log(log::Target::Links);
  links::listen(none, loop);
  EXPECT_THAT(quiet->calls(), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

// A starting link finds the connect page: it waits in the connect loop and opens once the site
// answers. Of several, the last one wins.
TEST(Links, StartingLinksWaitForTheSiteAndTheLastOneWins) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  connect::Loop loop;
  app.set_launch_uris({"tessary://inbox/1", "tessary://chat/thread/42?ref=mail#top"});
  auto main = make_main(app, connect::page_url());
  links::listen(app, loop);
  EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus", "unminimize", "show", "set_focus"));

  main->clear_calls();
  app.fake_http().script({200});
  loop.connect(app);
  ASSERT_TRUE(main->wait_for_call("navigate:", kDeadline));
  ASSERT_TRUE(wait_until([&] { return !loop.connecting(); }));
  EXPECT_THAT(main->calls(), ElementsAre("navigate:https://tessary.app/chat/thread/42?ref=mail"));
}

// Set-up routes the links that started the application once the main window exists.
TEST(Links, SetUpRoutesTheStartingLinks) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app{{"--hidden", "tessary://settings/"}};
  app.set_launch_uris({"tessary://settings/"});
  app.fake_http().script({200});
  test::LogCapture log(log::Target::Links);
  app::Core core{{}, {}};
  ASSERT_TRUE(app::setup(core, app).has_value());
  EXPECT_THAT(log.records(), ElementsAre(info("link -> /settings")));
  auto main = app.fake_shell().fake("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->visible()) << "a link brings even a hidden main window forward";
  ASSERT_TRUE(wait_until([&] { return !core.connect.connecting(); }));
}

}  // namespace
}  // namespace tessary
