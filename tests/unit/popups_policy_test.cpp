// The pop-up policy on the fake backend: which requests open in the app, what the answer
// describes, what goes to the user's browser, and what the pop-up's handlers do.
#include "popups/popups.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "support/log_redact.h"
#include "main_window/upload_copier.h"
#include "popups/scripts.h"
#include "support/log.h"

namespace tessary {
namespace {

using test::EnvOverride;
using test::LogCapture;
using test::Record;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto kInfo = spdlog::level::info;
constexpr auto kWarn = spdlog::level::warn;
constexpr const char* kTarget = "tessary_desktop_lib::popups";

Record info(std::string text) { return {kInfo, kTarget, std::move(text)}; }
Record warning(std::string text) { return {kWarn, kTarget, std::move(text)}; }

// The number in "popup-N".
std::uint64_t number_of(const platform::NewWindowAnswer& answer) {
  return std::stoull(answer.window->label.substr(std::string("popup-").size()));
}

TEST(HostMatches, ExactOrBelowADot) {
  struct Case {
    const char* url;
    const char* domain;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"https://tessary.app/chat", "tessary.app", true},
      {"https://www.tessary.app/", "tessary.app", true},
      {"https://a.b.c.tessary.app/", "tessary.app", true},
      {"http://TESSARY.APP:8080/x", "tessary.app", true},  // the parser lower-cases, no port test
      {"https://eviltessary.app/", "tessary.app", false},  // same letters, no dot before them
      {"https://tessary.app.evil.com/", "tessary.app", false},
      {"https://google.com/", "accounts.google.com", false},  // the parent of a listed host
      {"https://x.accounts.google.com/", "accounts.google.com", true},
      {"https://app.firebaseapp.com/__/auth", "firebaseapp.com", true},
      {"http://127.0.0.1:9000/", "127.0.0.1", true},
      {"http://[::1]/", "[::1]", true},
      {"data:text/html,tessary.app", "tessary.app", false},  // no host
      {"about:blank", "blank", false},
      {"mailto:a@tessary.app", "tessary.app", false},
      {"file:///tessary.app", "tessary.app", false},  // an empty host is not the domain
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " ~ " + c.domain);
    const auto url = url::Url::parse(c.url);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(popups::host_matches(*url, c.domain), c.matches);
  }
}

struct DecisionCase {
  const char* url;
  bool in_app;
};

void expect_decisions(const std::vector<DecisionCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    fake::FakeApp app;
    popups::Labels labels;
    LogCapture logs(log::Target::Popups);
    const auto answer = popups::on_new_window(app, labels, c.url, {});
    EXPECT_EQ(static_cast<bool>(answer), c.in_app);
    const std::string shown = log::redact(std::string_view(c.url));
    if (c.in_app) {
      EXPECT_THAT(app.fake_url_opener().opened(), IsEmpty());
      EXPECT_THAT(logs.records(), ElementsAre(info("window.open -> in-app popup: " + shown)));
    } else {
      EXPECT_THAT(app.fake_url_opener().opened(), ElementsAre(c.url));
      EXPECT_THAT(logs.records(), ElementsAre(info("window.open -> system browser: " + shown)));
    }
    // The policy never builds a window itself: the backend builds what the answer describes.
    EXPECT_THAT(app.shell().windows(), IsEmpty());
  }
}

TEST(OnNewWindow, AllowedHostsOpenInTheAppEverythingElseInTheBrowser) {
  EnvOverride env(std::nullopt);
  expect_decisions({
      {"about:blank", true},
      {"https://tessary.app/chat", true},
      {"https://login.tessary.app/start?x=1", true},
      {"https://myapp.firebaseapp.com/__/auth/handler", true},
      {"https://accounts.google.com/o/oauth2/auth?client_id=1", true},
      {"https://appleid.apple.com/auth/authorize", true},
      {"https://connect.snaptrade.com/", true},
      {"http://tessary.app/", true},  // the scheme is not part of the test
      {"https://eviltessary.app/", false},
      {"https://google.com/", false},
      {"https://apple.com/", false},
      {"https://example.com/article?id=7", false},
      {"mailto:support@example.com", false},
  });
}

TEST(OnNewWindow, TheStartUrlsHostIsAllowedBesidesTheList) {
  EnvOverride env("http://127.0.0.1:5173/chat");
  expect_decisions({
      {"http://127.0.0.1:5173/signin", true},
      {"http://127.0.0.1:9999/other-port", true},  // hosts are compared without the port
      {"https://tessary.app/chat", true},          // the site's own domain stays allowed
      {"http://127.0.0.2/", false},
  });
}

TEST(OnNewWindow, OnlyHttpHttpsAndMailtoLeaveTheShell) {
  EnvOverride env(std::nullopt);
  const std::vector<std::string> refused = {
      "data:text/html,<script>alert(1)</script>",
      "file:///etc/passwd",
      "blob:https://tessary.app/8d6f1c1e-0000-4000-8000-000000000000",
      "javascript:alert(1)",
      "ftp://example.com/file",
      "steam://run/10",
      "vscode://file/etc/passwd",
  };
  for (const auto& url : refused) {
    SCOPED_TRACE(url);
    fake::FakeApp app;
    popups::Labels labels;
    LogCapture logs(log::Target::Popups);
    EXPECT_FALSE(popups::on_new_window(app, labels, url, {}));
    EXPECT_THAT(app.fake_url_opener().opened(), IsEmpty());
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], info("window.open -> system browser: " + log::redact(std::string_view(url))));
    EXPECT_EQ(records[1].level, kWarn);
    EXPECT_THAT(records[1].text, ::testing::StartsWith("could not open " + log::redact(std::string_view(url)) + ": "));
  }
}

TEST(OnNewWindow, AnOpenerFailureIsOnlyAWarning) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  popups::Labels labels;
  app.fake_url_opener().fail("no handler for https");
  LogCapture logs(log::Target::Popups);
  EXPECT_FALSE(popups::on_new_window(app, labels, "https://example.com/a?token=s3cret#x", {}));
  EXPECT_THAT(app.fake_url_opener().opened(), ElementsAre("https://example.com/a?token=s3cret#x"));
  EXPECT_THAT(logs.records(), ElementsAre(info("window.open -> system browser: https://example.com/a"),
                                          warning("could not open https://example.com/a: no handler for https")));
}

TEST(OnNewWindow, LogsShowSchemeHostAndPathOnly) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  popups::Labels labels;
  LogCapture logs(log::Target::Popups);
  (void)popups::on_new_window(app, labels, "https://user:pw@tessary.app:8443/sign-in?code=abc#state", {});
  (void)popups::on_new_window(app, labels, "https://user:pw@example.com:8443/out?code=abc#state", {});
  (void)popups::on_new_window(app, labels, "about:blank", {});
  EXPECT_THAT(logs.records(), ElementsAre(info("window.open -> in-app popup: https://tessary.app/sign-in"),
                                          info("window.open -> system browser: https://example.com/out"),
                                          info("window.open -> in-app popup: about://blank")));
  // The opener still gets the whole URL.
  EXPECT_THAT(app.fake_url_opener().opened(), ElementsAre("https://user:pw@example.com:8443/out?code=abc#state"));
}

TEST(OnNewWindow, TheAnswerDescribesThePopup) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  popups::Labels labels;
  const platform::NewWindowFeatures asked{.position = platform::Position{40, 60},
                                          .size = platform::Size{480, 640}};
  const auto answer = popups::on_new_window(app, labels, "https://accounts.google.com/signin", asked);
  ASSERT_TRUE(answer);
  const auto& spec = *answer.window;
  EXPECT_THAT(spec.label, ::testing::MatchesRegex("popup-[0-9]+"));
  EXPECT_EQ(spec.url, "about:blank");
  EXPECT_EQ(spec.title, "Tessary");
  EXPECT_THAT(spec.document_start_scripts, ElementsAre(popups::popup_close_override()));
  ASSERT_TRUE(spec.from_request.has_value());
  EXPECT_EQ(spec.from_request->position, asked.position);
  EXPECT_EQ(spec.from_request->size, asked.size);
  EXPECT_TRUE(spec.visible);
  EXPECT_TRUE(static_cast<bool>(spec.on_navigation));
  EXPECT_TRUE(static_cast<bool>(spec.on_title_changed));
  EXPECT_TRUE(static_cast<bool>(spec.on_close_requested));
  EXPECT_TRUE(static_cast<bool>(answer.on_failed));
  // A pop-up has no new-window policy of its own.
  EXPECT_FALSE(static_cast<bool>(spec.on_new_window));

  const auto plain = popups::on_new_window(app, labels, "about:blank", {});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain.window->from_request.has_value());
}

TEST(OnNewWindow, NumbersAreConsecutiveAndAFailedBuildKeepsItsNumber) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  popups::Labels labels;
  LogCapture logs(log::Target::Popups);
  const auto first = popups::on_new_window(app, labels, "about:blank", {});
  const auto second = popups::on_new_window(app, labels, "https://tessary.app/a?x=1", {});
  ASSERT_TRUE(first && second);
  // The backend could not build the second one.
  second.on_failed(platform::Error{"a window labelled " + second.window->label + " already exists"});
  (void)popups::on_new_window(app, labels, "https://example.com/", {});  // denied: takes no number
  const auto third = popups::on_new_window(app, labels, "https://tessary.app/b", {});
  ASSERT_TRUE(third);
  EXPECT_EQ(number_of(second), number_of(first) + 1);
  EXPECT_EQ(number_of(third), number_of(second) + 1);
  EXPECT_EQ(logs.records().at(2), warning("could not create popup for https://tessary.app/a: a window labelled " +
                                          second.window->label + " already exists"));
}

TEST(PopupHandlers, TheCloseSentinelClosesThePopupAndIsNeverLoaded) {
  fake::FakeApp app;
  ASSERT_TRUE(app.shell().create_window({.label = "popup-7", .url = "about:blank"}));
  auto popup = app.fake_shell().fake("popup-7");
  LogCapture logs(log::Target::Popups);
  const auto sentinel = url::Url::parse(popups::close_sentinel_url());
  ASSERT_TRUE(sentinel.has_value());
  const std::string host = sentinel->hostname();
  EXPECT_TRUE(host.ends_with(".invalid"));
  struct Case {
    std::string url;
    platform::NavigationDecision decision;
  };
  const std::vector<Case> cases = {
      {"https://tessary.app/", platform::NavigationDecision::Allow},
      {"https://example.com/" + host, platform::NavigationDecision::Allow},
      {"https://" + host + ".example.com/", platform::NavigationDecision::Allow},
      {popups::close_sentinel_url(), platform::NavigationDecision::Cancel},
      // Only the host is compared.
      {"http://" + host + "/other?x#y", platform::NavigationDecision::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    popup->clear_calls();
    EXPECT_EQ(popups::on_popup_navigation(app, "popup-7", {.url = c.url}), c.decision);
    if (c.decision == platform::NavigationDecision::Cancel)
      EXPECT_THAT(popup->calls(), ElementsAre("close"));
    else
      EXPECT_THAT(popup->calls(), IsEmpty());
  }
  EXPECT_THAT(logs.records(), ElementsAre(info("popup-7: window.close()"), info("popup-7: window.close()")));
}

TEST(PopupHandlers, AGonePopupIsANoOp) {
  fake::FakeApp app;
  LogCapture logs(log::Target::Popups);
  EXPECT_EQ(popups::on_popup_navigation(app, "popup-3", {.url = popups::close_sentinel_url()}),
            platform::NavigationDecision::Cancel);
  popups::on_popup_title(app, "popup-3", "Signed in");
  popups::close_popup(app, "popup-3");
  EXPECT_THAT(logs.records(), ElementsAre(info("popup-3: window.close()"), info("popup-3: window.close()")));
}

TEST(PopupTitle, CarriesThePagesHost) {
  struct Case {
    const char* title;
    const char* url;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {"Sign in", "https://accounts.example.com/signin?continue=x#y", "Sign in \u2013 accounts.example.com"},
      {"", "https://accounts.example.com/", "accounts.example.com"},
      // The host as the URL parser gives it: a look-alike name shows as its ASCII form.
      {"Sign in", "https://xn--exmple-cua.com/", "Sign in \u2013 xn--exmple-cua.com"},
      {"Sign in", "https://user:secret@example.com:8443/", "Sign in \u2013 example.com"},
      {"Blank", "about:blank", "Blank"},
      {"", "about:blank", ""},
      {"Loading", "not a url", "Loading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(popups::popup_title(c.title, c.url), c.shown);
  }
}

TEST(PopupHandlers, TheTitleFollowsThePageAndItsHost) {
  fake::FakeApp app;
  ASSERT_TRUE(app.shell().create_window({.label = "popup-1", .url = "about:blank", .title = "Tessary"}));
  auto popup = app.fake_shell().fake("popup-1");
  ASSERT_TRUE(popup->navigate("https://accounts.example.com/signin"));
  popups::on_popup_load(app, "popup-1", platform::PageLoadEvent::Started, "https://accounts.example.com/signin");
  popups::on_popup_load(app, "popup-1", platform::PageLoadEvent::Committed, "https://accounts.example.com/signin");
  popups::on_popup_title(app, "popup-1", "Sign in");
  popups::on_popup_title(app, "popup-1", "");  // between two loads
  // Another host with the same title: its host shows at the commit, before any title change.
  ASSERT_TRUE(popup->navigate("https://elsewhere.example/signin"));
  popups::on_popup_load(app, "popup-1", platform::PageLoadEvent::Committed, "https://elsewhere.example/signin");
  popups::on_popup_title(app, "popup-1", "Sign in");
  EXPECT_THAT(popup->calls(),
              ElementsAre("navigate:https://accounts.example.com/signin", "set_title:accounts.example.com",
                          "set_title:Sign in \u2013 accounts.example.com", "navigate:https://elsewhere.example/signin",
                          "set_title:elsewhere.example", "set_title:Sign in \u2013 elsewhere.example"));
  popup->fail("set_title");
  popups::on_popup_title(app, "popup-1", "ignored failure");
}

TEST(PopupHandlers, TheAnswersHandlersAreBoundToItsLabel) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  popups::Labels labels;
  auto answer = popups::on_new_window(app, labels, "about:blank", {});
  ASSERT_TRUE(answer);
  const std::string label = answer.window->label;
  // What the backend does with the description: build it under its label.
  ASSERT_TRUE(app.shell().create_window(*answer.window));
  auto popup = app.fake_shell().fake(label);
  answer.window->on_title_changed("Partner");
  EXPECT_EQ(answer.window->on_navigation({.url = popups::close_sentinel_url()}), platform::NavigationDecision::Cancel);
  answer.window->on_close_requested();
  EXPECT_THAT(popup->calls(), ElementsAre("set_title:Partner", "close", "close"));
}

TEST(PageScripts, OneSentinelForTheScriptsAndTheNavigationCheck) {
  const std::string quoted = "\"" + popups::close_sentinel_url() + "\"";
  EXPECT_NE(popups::window_open_wrapper().find(quoted), std::string::npos);
  EXPECT_NE(popups::popup_close_override().find(quoted), std::string::npos);
  for (const auto* script : {&popups::window_open_wrapper(), &main_window::upload_body_copier(),
                             &popups::popup_close_override()}) {
    EXPECT_EQ(script->find("__CLOSE_SENTINEL__"), std::string::npos);
    // Self-contained: a function expression invoked at once.
    EXPECT_TRUE(script->starts_with("(() => {"));
    EXPECT_TRUE(script->ends_with("})();"));
  }
  const auto url = url::Url::parse(popups::close_sentinel_url());
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->pathname(), "/");
  EXPECT_EQ(url->href(), popups::close_sentinel_url());
}

// A page looping on window.open gets a fixed number of windows, then refusals; closed ones free
// their places.
TEST(OnNewWindow, PastEightOpenPopupsARequestIsRefused) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  popups::Labels labels;
  ASSERT_TRUE(app.shell().create_window({.label = "main"}));
  ASSERT_TRUE(app.shell().create_window({.label = "quick"}));
  for (int opened = 0; opened < 8; ++opened) {
    auto answer = popups::on_new_window(app, labels, "https://tessary.app/signin", {});
    ASSERT_TRUE(answer) << "popup " << opened;
    ASSERT_TRUE(app.shell().create_window(*answer.window));
  }
  LogCapture logs(log::Target::Popups);
  EXPECT_FALSE(popups::on_new_window(app, labels, "https://tessary.app/signin?again=1", {}));
  EXPECT_THAT(logs.records(),
              ElementsAre(warning("window.open refused: 8 in-app popups are open already: https://tessary.app/signin")));
  // Refused outright: a flood must not become a flood of browser tabs either.
  EXPECT_THAT(app.fake_url_opener().opened(), IsEmpty());
}

TEST(PopupHandlers, AWindowAFrameAskedForClosesAndItsPageGoesToTheBrowser) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  popups::Labels labels;
  auto answer = popups::on_new_window(app, labels, "https://accounts.google.com/o/oauth2/auth?client_id=1", {});
  ASSERT_TRUE(answer);
  ASSERT_TRUE(static_cast<bool>(answer.window->on_opened_by_frame));
  ASSERT_TRUE(app.shell().create_window(*answer.window));
  auto popup = app.fake_shell().fake(answer.window->label);
  answer.window->on_opened_by_frame();
  EXPECT_THAT(popup->calls(), ElementsAre("close"));
  EXPECT_THAT(app.fake_url_opener().opened(), ElementsAre("https://accounts.google.com/o/oauth2/auth?client_id=1"));
}

TEST(PopupHandlers, TheAnswerOfThePopupsTopDocumentIsNotJudgedAgain) {
  fake::FakeApp app;
  EXPECT_EQ(popups::on_popup_navigation(app, "popup-1", {.url = "https://example.com/", .top_level = true}),
            platform::NavigationDecision::Allow);
}

}  // namespace
}  // namespace tessary
