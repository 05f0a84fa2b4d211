// Page calls through the gate on the fake backend: unknown names, refusals, argument errors and
// the handlers that answer today.
#include "bridge/gate.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connect/connect.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "bridge/capability_check.h"
#include "app/commands.h"
#include "app/site.h"
#include "main_window/main_window.h"
#include "site/site.h"
#include "platform/builtin_pages.h"

namespace tessary {
namespace {

using test::EnvOverride;
using test::wait_until;

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Upper bound for the one wait on a background request, in the connect test at the end. The wait
// returns as soon as the request is seen, so a passing run doesn't spend it.
constexpr auto kDeadline = 5s;
constexpr const char* kSite = "https://tessary.app/chat";
const std::string kConnectPage = std::string(platform::kBuiltinOrigin) + "/connect.html";
const std::string kQuickPage = std::string(platform::kBuiltinOrigin) + "/quick.html";

// One answer a page got: a resolved value or a rejection text.
struct Answer {
  // Tells which of the next two fields counts: value when true, error when false. The other one
  // stays null or empty.
  bool resolved;
  json value;
  std::string error;
};

// Keeps each answer in arrival order instead of only the last one, so a call answered twice shows
// up as two entries. Both answer methods take the mutex, so an answer may come from a thread other
// than the one reading.
class RecordingResponder final : public platform::Responder {
 public:
  void resolve(json value) override {
    std::lock_guard lock(mutex_);
    answers_.push_back({true, std::move(value), {}});
  }
  void reject(std::string message) override {
    std::lock_guard lock(mutex_);
    answers_.push_back({false, nullptr, std::move(message)});
  }
  // Returns a copy made under the lock, so callers can index it while later answers are still
  // being added.
  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
};

class Bridge : public ::testing::Test {
 protected:
  // The three labels cover a window of each kind the grants tell apart. All start at the site; the
  // page a call claims to come from is passed separately to call() and doesn't have to match. A
  // failed creation here is fatal, so the test body doesn't run without its windows.
  void SetUp() override {
    for (const char* label : {"main", "quick", "popup-0"}) {
      ASSERT_TRUE(app_.fake_shell().create_window({.label = label, .url = kSite}).has_value());
    }
  }

  // Delivers one call and returns the single answer it got.
  Answer call(const std::string& command, json args, const std::string& label, const std::string& page) {
    // Shared with the delivered call; the reference kept here makes the answers readable after
    // deliver has returned.
    auto responder = std::make_shared<RecordingResponder>();
    const auto parsed = url::Url::parse(page);
    // The origin is the page URL's own, or "null" when the URL doesn't parse, and the document is
    // always the top one. Framed documents and borrowed origins therefore can't be expressed
    // through this helper.
    app::deliver(core_, app_, {.command = command,
                               .args = std::move(args),
                               .window_label = label,
                               .page_url = page,
                               .page_origin = parsed ? bridge::own_origin(*parsed) : "null",
                               .top_level = true,
                               .responder = responder});
    // Read right after deliver returns, without waiting: an answer that came later would count as
    // missing. A handler that moves its work elsewhere must still answer before this point.
    const auto answers = responder->answers();
    EXPECT_EQ(answers.size(), 1u) << command << " must be answered exactly once";
    // With no answer the size check has already failed, but the test goes on, so a made-up
    // rejection is returned instead of calling front() on an empty vector.
    return answers.empty() ? Answer{false, nullptr, "<no answer>"} : answers.front();
  }

  std::vector<std::string> calls(const char* label) { return app_.fake_shell().fake(label)->calls(); }

  // Members are built in this order and destroyed in reverse: the environment override is in place
  // before the app and the core exist, and it outlives both.
  EnvOverride env_{std::nullopt};
  fake::FakeApp app_;
  // Declared after app_, so it is destroyed first, while the app its calls worked on still exists.
  // Its grants are what the gate decides on; one test below extends them.
  app::Core core_{{}, {}};
};

// Compares the whole text, so a refusal can't be mistaken for an argument error or the other way
// round.
void expect_rejected(const Answer& answer, const std::string& text) {
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.error, text);
}

// The flag has to be checked as well as the value: a rejection is recorded with a null value, so
// for commands that resolve null the comparison alone would also pass on a rejection.
void expect_resolved(const Answer& answer, const json& value) {
  EXPECT_TRUE(answer.resolved) << answer.error;
  EXPECT_EQ(answer.value, value);
}

// One call from a page: the command, its arguments, the calling window and page.
struct PageCall {
  const char* command;
  json args;
  const char* label;
  std::string page;
};

// A page learns nothing about which commands exist: an unknown name gets the refusal, from a
// granted page as from any other.
TEST_F(Bridge, UnknownNamesAreRefusedLikeUngrantedOnes) {
  // Near misses of real names: other letter case, hyphens for underscores, a trailing space, and
  // nothing at all. Names must match exactly; none of these is normalised into a granted command.
  for (const char* name : {"x", "Desktop_Inbox", "desktop-inbox", "open_url", "connect_retry ", ""}) {
    // The first three pairs are pages that do hold grants in that window, the popup holds none.
    // The same text for all four means the answer doesn't reveal whether the name or the caller
    // was the reason.
    for (const auto& [label, page] : {std::pair{"main", std::string(kSite)}, std::pair{"main", kConnectPage},
                                      std::pair{"quick", kQuickPage}, std::pair{"popup-0", std::string(kSite)}}) {
      SCOPED_TRACE(std::string(name) + " in " + label + " from " + page);
      expect_rejected(call(name, json::object(), label, page), bridge::not_allowed(name));
    }
  }
}

// The backend decodes arguments only for calls the grant allows, and answers its own decoding
// failures (too large, a lone surrogate) through the gate as argument errors.
TEST_F(Bridge, ArgumentsAreDecodedOnlyForAllowedCalls) {
  struct Case {
    const char* command;
    const char* label;
    std::string page;
    // What the decoding hook hands back: either the JSON arguments or the backend's own failure.
    platform::DecodedArguments decoded;
    // Whether the hook may run at all; false for the rows the gate refuses.
    bool decodes;
    std::string answer;
  };
  // The first two rows carry well-formed arguments, so only the grant can refuse them. The next
  // two are backend failures, which get the "invalid arguments: " prefix. In the last one decoding
  // succeeds but "no" is not a boolean, so the error names the single argument instead.
  const std::vector<Case> cases = {
      {"quick_send", "main", kSite, json{{"text", "hi"}}, false, bridge::not_allowed("quick_send")},
      {"no_such_thing", "main", kSite, json::object(), false, bridge::not_allowed("no_such_thing")},
      {"desktop_chrome", "main", kSite, platform::fail(platform::ErrorKind::Invalid, "a string holds a lone UTF-16 surrogate"), true,
       bridge::invalid_arguments("a string holds a lone UTF-16 surrogate")},
      {"quick_send", "quick", kQuickPage, platform::fail(platform::ErrorKind::Invalid, "the call is too long"), true,
       bridge::invalid_arguments("the call is too long")},
      {"desktop_chrome", "main", kSite, json{{"overlay", "no"}}, true, "invalid argument \"overlay\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    int decodes = 0;
    auto responder = std::make_shared<RecordingResponder>();
    // The plain arguments are null because the hook is the source of the real ones: a gate that
    // ignored the hook would fail the decode count below.
    app::deliver(core_, app_, {.command = c.command,
                                      .args = nullptr,
                                      .window_label = c.label,
                                      .page_url = c.page,
                                      .page_origin = bridge::own_origin(*url::Url::parse(c.page)),
                                      .top_level = true,
                                      .responder = responder,
                                      .decode_args = [&](platform::ArgumentsReady then) {
                                 // Counts and then continues at once, on the same stack. The
                                 // lambda holds references to locals of this loop pass, so it must
                                 // not be kept for a later call.
                                 ++decodes;
                                 then(c.decoded);
                        }});
    // An exact count, so decoding twice fails just like decoding for a refused call.
    EXPECT_EQ(decodes, c.decodes ? 1 : 0);
    const auto answers = responder->answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers.front().resolved);
    // A prefix match, since the last row gives only the start of its message; the full texts of
    // the others pass too.
    EXPECT_THAT(answers.front().error, ::testing::StartsWith(c.answer));
  }
  // The table builds its expectations with this same function and would agree with any wording, so
  // the literal form is pinned here once.
  EXPECT_EQ(bridge::invalid_arguments("x"), "invalid arguments: x");
}

TEST_F(Bridge, RefusedCallsRunNothing) {
  // The arguments are valid in each row, so the refusal comes from window and page alone. Either
  // one being right isn't enough: quick_send from the quick page in "main" has the wrong window,
  // quick_hide from the site in "quick" has the wrong page.
  const std::vector<PageCall> cases = {
      {"window_toggle_maximize", json::object(), "quick", kSite},
      {"window_toggle_maximize", json::object(), "popup-0", kSite},
      {"window_toggle_maximize", json::object(), "main", "https://tessary.app:8443/chat"},
      {"window_toggle_maximize", json::object(), "main", "http://127.0.0.1:5173/chat"},
      {"window_start_dragging", json::object(), "main", kConnectPage},
      {"window_start_dragging", json::object(), "popup-0", kSite},
      {"desktop_inbox", json{{"unread", 1}, {"fresh", json::array()}}, "main", kConnectPage},
      {"desktop_chrome", json{{"overlay", true}}, "quick", kQuickPage},
      {"desktop_chrome", json{{"overlay", true}}, "main", "https://www.tessary.app/"},
      {"notification_permission_granted", json::object(), "popup-0", kSite},
      {"connect_retry", json::object(), "main", kSite},
      {"connect_retry", json::object(), "quick", kConnectPage},
      {"quick_send", json{{"text", "hi"}}, "main", kSite},
      {"quick_send", json{{"text", "hi"}}, "main", kQuickPage},
      {"quick_hide", json::object(), "quick", kSite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " in " + c.label + " from " + c.page);
    expect_rejected(call(c.command, c.args, c.label, c.page), bridge::not_allowed(c.command));
    // The fakes aren't cleared between rows, so an effect of one refused call keeps failing the
    // rows after it; look at the first failing row.
    for (const char* label : {"main", "quick", "popup-0"}) EXPECT_THAT(calls(label), IsEmpty()) << label;
    // A connect retry would show as a running loop or an HTTP request, not as a window call, so
    // both are checked as well.
    EXPECT_FALSE(core_.connect.connecting());
    EXPECT_THAT(app_.fake_http().requests(), IsEmpty());
  }
  EXPECT_EQ(bridge::not_allowed("quick_send"), "command quick_send is not allowed here");
}

TEST_F(Bridge, WindowCommandsActOnTheCallingWindowAndResolveNull) {
  struct Case {
    const char* command;
    const char* call;
  };
  for (const Case c : {Case{"window_toggle_maximize", "toggle_maximize"},
                       Case{"window_start_dragging", "start_dragging"}}) {
    SCOPED_TRACE(c.command);
    expect_resolved(call(c.command, json::object(), "main", kSite), nullptr);
    EXPECT_THAT(calls("main"), ElementsAre(c.call));
    EXPECT_THAT(calls("quick"), IsEmpty());
    EXPECT_THAT(calls("popup-0"), IsEmpty());
    // Both rows use the same window and expect exactly one recorded call, so the first row's call
    // has to go.
    app_.fake_shell().fake("main")->clear_calls();
  }
}

TEST_F(Bridge, AFailingWindowOperationStillResolvesNull) {
  auto main = app_.fake_shell().fake("main");
  // The fake still records an operation told to fail, which is how the last check shows that both
  // were attempted although the page only sees null.
  main->fail("toggle_maximize");
  main->fail("start_dragging");
  expect_resolved(call("window_toggle_maximize", json::object(), "main", kSite), nullptr);
  expect_resolved(call("window_start_dragging", json::object(), "main", kSite), nullptr);
  EXPECT_THAT(main->calls(), ElementsAre("toggle_maximize", "start_dragging"));
}

TEST_F(Bridge, TheOverrideGrantOpensTheGateForItsOrigin) {
  const std::string dev = "http://127.0.0.1:5173/chat";
  expect_rejected(call("window_toggle_maximize", json::object(), "main", dev),
                  bridge::not_allowed("window_toggle_maximize"));
  {
    // The variable is needed only while the grant is added. The calls after this block still pass,
    // so they rest on core_.grants and not on the environment.
    EnvOverride env("http://127.0.0.1:5173");
    ASSERT_TRUE(app::allow_overridden_site(core_.grants).has_value());
  }
  expect_resolved(call("window_toggle_maximize", json::object(), "main", dev), nullptr);
  expect_resolved(call("window_toggle_maximize", json::object(), "main", kSite), nullptr);
  expect_rejected(call("window_toggle_maximize", json::object(), "popup-0", dev),
                  bridge::not_allowed("window_toggle_maximize"));
  // Two entries for four calls: the refused ones, before the grant and from the popup, never
  // reached the window.
  EXPECT_THAT(calls("main"), ElementsAre("toggle_maximize", "toggle_maximize"));
}

TEST_F(Bridge, NotificationPermissionIsTheServicesAnswer) {
  struct Case {
    const char* name;
    // Three outcomes become two answers: an error resolves to false and isn't passed on as a
    // rejection, so the page can't tell it from a missing permission.
    platform::Result<bool> granted;
    bool answer;
  };
  const std::vector<Case> cases = {
      {"granted", true, true},
      {"not granted", false, false},
      {"service error", platform::fail("no notification server"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.fake_notifications().granted = c.granted;
    expect_resolved(call("notification_permission_granted", json::object(), "main", kSite), c.answer);
  }
}

TEST_F(Bridge, ArgumentErrorsAreRejectedNamingTheArgument) {
  struct Case {
    const char* command;
    json args;
    const char* label;
    std::string page;
    const char* argument;
  };
  // Keys are case-sensitive, an array isn't taken as positional arguments, and nothing is
  // converted: 1 and "true" are no booleans, "3" is no number. 4294967296 is one more than 32
  // unsigned bits hold; the inbox test below accepts 4294967295. A bad item inside the list is
  // reported under "fresh", even when it comes second.
  const std::vector<Case> cases = {
      {"quick_send", json::object(), "quick", kQuickPage, "text"},
      {"quick_send", json{{"text", 1}}, "quick", kQuickPage, "text"},
      {"quick_send", json{{"Text", "hi"}}, "quick", kQuickPage, "text"},
      {"quick_send", json::array({"hi"}), "quick", kQuickPage, "text"},
      {"desktop_chrome", json::object(), "main", kSite, "overlay"},
      {"desktop_chrome", json{{"overlay", "true"}}, "main", kSite, "overlay"},
      {"desktop_chrome", json{{"overlay", 1}}, "main", kSite, "overlay"},
      {"desktop_inbox", json{{"fresh", json::array()}}, "main", kSite, "unread"},
      {"desktop_inbox", json{{"unread", -1}, {"fresh", json::array()}}, "main", kSite, "unread"},
      {"desktop_inbox", json{{"unread", 4294967296}, {"fresh", json::array()}}, "main", kSite, "unread"},
      {"desktop_inbox", json{{"unread", "3"}, {"fresh", json::array()}}, "main", kSite, "unread"},
      {"desktop_inbox", json{{"unread", 1}}, "main", kSite, "fresh"},
      {"desktop_inbox", json{{"unread", 1}, {"fresh", json::array({json{{"id", "a"}}})}}, "main", kSite,
       "fresh"},
      {"desktop_inbox",
       json{{"unread", 1},
            {"fresh", json::array({json{{"id", "a"}, {"title", "t"}, {"body", "b"}},
                                   json{{"id", 2}, {"title", "t"}, {"body", "b"}}})}},
       "main", kSite, "fresh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const auto answer = call(c.command, c.args, c.label, c.page);
    EXPECT_FALSE(answer.resolved);
    // Searches for the name with its quotes, so an ordinary word in the message can't satisfy it.
    EXPECT_THAT(answer.error, HasSubstr(std::string("\"") + c.argument + "\""));
    for (const char* label : {"main", "quick", "popup-0"}) EXPECT_THAT(calls(label), IsEmpty()) << label;
  }
}

TEST_F(Bridge, QuickChatCommandsRunThePanelAndResolveNull) {
  auto quick = app_.fake_shell().fake("quick");
  ASSERT_TRUE(quick->show().has_value());
  // Drops the show made for setup, so only what the command does is left to compare.
  quick->clear_calls();
  // Empty text resolves like any other but sends nothing and leaves the panel open. The unknown
  // key is ignored, not rejected.
  expect_resolved(call("quick_send", json{{"text", ""}, {"extra", 1}}, "quick", kQuickPage), nullptr);
  EXPECT_THAT(calls("quick"), IsEmpty());
  expect_resolved(call("quick_send", json{{"text", " what is new? "}}, "quick", kQuickPage), nullptr);
  EXPECT_THAT(calls("quick"), ElementsAre("hide"));
  // The window is restored, shown and focused before the script runs. The text is trimmed and
  // form-encoded on the way: " what is new? " becomes what+is+new%3F.
  EXPECT_THAT(calls("main"), ElementsAre("unminimize", "show", "set_focus",
                                         "eval:" + main_window::routing_script("/chat?q=what+is+new%3F", std::nullopt)));
  // The send has just hidden the panel, so it is shown again to give quick_hide something to do.
  ASSERT_TRUE(quick->show().has_value());
  quick->clear_calls();
  expect_resolved(call("quick_hide", json::object(), "quick", kQuickPage), nullptr);
  EXPECT_THAT(calls("quick"), ElementsAre("hide"));
}

TEST_F(Bridge, DesktopInboxRunsOffTheCallAndResolvesNull) {
  // The largest accepted count, together with an item whose title is empty and which has an
  // unknown key. The key is ignored, and the empty title is replaced by the application's name in
  // the banner.
  expect_resolved(call("desktop_inbox",
                       json{{"unread", 4294967295},
                            {"fresh", json::array({json{{"id", "a"}, {"title", ""}, {"body", "b"}, {"extra", true}}})}},
                       "main", kSite),
                  nullptr);
  EXPECT_THAT(app_.fake_badge().counts(), ElementsAre(4294967295u));
  ASSERT_EQ(app_.fake_notifications().banners().size(), 1u);
  EXPECT_EQ(app_.fake_notifications().banners()[0].title, "Tessary");
  expect_resolved(call("desktop_inbox", json{{"unread", 0}, {"fresh", json::array()}}, "main", kSite), nullptr);
  // Zero unread removes the badge, recorded as no value and not as 0. The list still holds the
  // first call's count because the fake keeps its history.
  EXPECT_THAT(app_.fake_badge().counts(), ElementsAre(4294967295u, std::nullopt));
}

TEST_F(Bridge, AMalformedInboxCallChangesNothing) {
  // The first item is valid and only the second has a number for its title. Nothing may happen for
  // the first one either: all arguments are checked before the badge or a banner is touched.
  const auto answer = call("desktop_inbox",
                           json{{"unread", 3},
                                {"fresh", json::array({json{{"id", "a"}, {"title", "t"}, {"body", "b"}},
                                                       json{{"id", "b"}, {"title", 5}, {"body", "b"}}})}},
                           "main", kSite);
  EXPECT_FALSE(answer.resolved);
  EXPECT_THAT(app_.fake_badge().counts(), IsEmpty());
  EXPECT_THAT(app_.fake_notifications().banners(), IsEmpty());
}

TEST_F(Bridge, ConnectRetryFromTheConnectPageStartsTheLoopAndResolvesNull) {
  auto main = app_.fake_shell().fake("main");
  // Moves the window itself to the connect page, since setup left it at the site; the page given
  // to call() only describes the caller.
  main->set_url(kConnectPage);
  app_.fake_http().script({200});
  expect_resolved(call("connect_retry", json::object(), "main", kConnectPage), nullptr);
  // The call only starts the loop and may answer before the request goes out, so the request is
  // awaited, and then the end of the loop, before the window's calls are read.
  ASSERT_TRUE(app_.fake_http().wait_for_requests(1, kDeadline));
  ASSERT_TRUE(wait_until([&] { return !core_.connect.connecting(); }));
  // One request only: the first 200 ends the loop, and the window then goes to the chat page, not
  // to the address that was probed.
  EXPECT_THAT(app_.fake_http().requests(), ElementsAre("https://tessary.app/robots.txt"));
  EXPECT_THAT(main->calls(), ElementsAre("navigate:https://tessary.app/chat"));
}

}  // namespace
}  // namespace tessary
