// The main window on the fake backend: how it is built, how it is brought forward, how the site
// is routed, and what its page loads log.
#include "main_window/main_window.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/base_sink.h>

#include "connect/connect.h"
#include "support/log_redact.h"
#include "main_window/upload_copier.h"
#include "popups/scripts.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "site/site.h"
#include "support/log.h"

namespace tessary {
namespace {

using test::EnvOverride;
using test::Record;
using test::wait_until;

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Drives the main window's functions against a fake shell, HTTP client and URL opener, and checks
// the calls the fake window recorded, the URLs opened and the log records. Tests of the script
// text come before those that route, because the routing tests build their expected "eval:" call
// from routing_script itself. Where a route or a recovery goes through the connect loop, the tests
// wait for its navigation, then for the loop to end, and only then compare the call list. This
// constant limits the first of those waits.
constexpr auto kDeadline = 5s;
constexpr const char* kSitePage = "https://tessary.app/chat";

// The root target's records, while it lives.
class LogCapture : public test::LogCapture {
 public:
  // The base is named in full because this class has the same name and hides it inside this
  // namespace.
  LogCapture() : test::LogCapture(log::Target::Root) {}
};

// Expected records carry the root target's name, so a message logged under another target would
// not compare equal.
Record info(std::string text) { return {spdlog::level::info, "tessary_desktop_lib", std::move(text)}; }
Record warning(std::string text) { return {spdlog::level::warn, "tessary_desktop_lib", std::move(text)}; }

// Creates a window and then sets its current URL separately. Passing std::nullopt creates it with
// an empty URL and afterwards makes the current URL unreadable, which is how the tests reach that
// branch.
std::shared_ptr<fake::FakeWindow> make_window(fake::FakeApp& app, const std::string& label,
                                              std::optional<std::string> url = kSitePage) {
  EXPECT_TRUE(app.fake_shell().create_window({.label = label, .url = url.value_or("")}).has_value());
  auto window = app.fake_shell().fake(label);
  // The move has to come after create_window, which still reads url through value_or.
  window->set_url(std::move(url));
  return window;
}

// launched_hidden -------------------------------------------------------------------------------

TEST(LaunchedHidden, OnlyTheExactArgumentCounts) {
  struct Case {
    std::vector<std::string> arguments;
    bool hidden;
  };
  // The match is on the whole argument, case included. The entry with length 9 is the eight
  // characters of --hidden plus a NUL, so a comparison that stops at the NUL would wrongly accept
  // it. Position and repetition make no difference.
  const std::vector<Case> cases = {
      {{}, false},
      {{"--hidden"}, true},
      {{"--verbose", "--hidden", "extra"}, true},
      {{"a", "b", "--hidden"}, true},
      {{"--hidden", "--hidden"}, true},
      {{"--hidden=1"}, false},
      {{"--hiddenx"}, false},
      {{"--HIDDEN"}, false},
      {{"--Hidden"}, false},
      {{"-hidden"}, false},
      {{"hidden"}, false},
      {{" --hidden"}, false},
      {{"--hidden "}, false},
      {{"--hidde"}, false},
      {{std::string("--hidden\0", 9)}, false},
      {{"--other", "--hiddenx", "--HIDDEN"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    EXPECT_EQ(main_window::launched_hidden(c.arguments), c.hidden);
  }
}

TEST(QuickRequested, OnlyTheExactArgumentCounts) {
  // The same exact match as for --hidden; the third case shows that the two arguments can be given
  // together.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{}, false},          {{"--quick"}, true},   {{"--hidden", "--quick"}, true},
      {{"--quick=1"}, false}, {{"--QUICK"}, false}, {{"-quick"}, false}, {{"quick"}, false},
  };
  for (const auto& [arguments, requested] : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    EXPECT_EQ(main_window::quick_requested(arguments), requested);
  }
}

// build_main_window -----------------------------------------------------------------------------

TEST(MainWindowBuild, DescribesTheMainWindow) {
  fake::FakeApp app;
  connect::Loop loop;
  popups::Labels labels;
  auto built = main_window::build_main_window(app, loop, labels);
  ASSERT_TRUE(built.has_value()) << built.error().message;
  ASSERT_NE(*built, nullptr);
  EXPECT_EQ((*built)->label(), "main");

  auto main = app.fake_shell().fake("main");
  ASSERT_NE(main, nullptr);
  // The builder must hand back the very object the shell holds under "main", not a second handle
  // with the same label.
  EXPECT_EQ(main.get(), built->get());
  const auto& spec = main->spec();
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.url, connect::page_url());
  // The literal is checked beside page_url() so that a change to that function shows up here
  // instead of passing unnoticed on both sides.
  EXPECT_EQ(spec.url, "tessary-shell://app/connect.html");
  EXPECT_EQ(spec.title, "Tessary");
  EXPECT_EQ(spec.inner_size, (platform::Size{1360, 860}));
  ASSERT_TRUE(spec.min_inner_size.has_value());
  EXPECT_EQ(*spec.min_inner_size, (platform::Size{900, 600}));
  EXPECT_TRUE(spec.visible);
  EXPECT_TRUE(spec.title_text_hidden);
  EXPECT_FALSE(spec.background_throttling);
  // Everything else is the shell's default.
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.decorations);
  EXPECT_FALSE(spec.transparent);
  EXPECT_FALSE(spec.always_on_top);
  EXPECT_FALSE(spec.from_request.has_value());
  EXPECT_TRUE(static_cast<bool>(spec.on_page_load));
  // The window.open wrapper, then the upload body copier; the pop-up policy decides new windows.
  EXPECT_THAT(spec.document_start_scripts,
              ElementsAre(popups::window_open_wrapper(), main_window::upload_body_copier()));
  // ASSERT rather than EXPECT, because calling an empty std::function below would throw.
  ASSERT_TRUE(static_cast<bool>(spec.on_new_window));
  {
    EnvOverride env(std::nullopt);
    // The handler's answer converts to bool: true comes with the description of a window to
    // create, false means no window. Here about:blank gets a pop-up label, while the other address
    // is refused and passed to the URL opener instead.
    const auto blank = spec.on_new_window("about:blank", {});
    ASSERT_TRUE(blank);
    EXPECT_THAT(blank.window->label, ::testing::StartsWith("popup-"));
    EXPECT_FALSE(spec.on_new_window("https://example.com/", {}));
    EXPECT_THAT(app.fake_url_opener().opened(), ElementsAre("https://example.com/"));
  }
  // Building leaves no calls behind, so visibility comes from the description alone and not from a
  // later show or hide.
  EXPECT_TRUE(main->calls().empty());
}

TEST(MainWindowBuild, VisibilityFollowsTheHiddenArgument) {
  struct Case {
    std::vector<std::string> arguments;
    bool visible;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{"--hidden"}, false},
      {{"--foo", "--hidden"}, false},
      {{"--hidden=1"}, true},
      {{"--HIDDEN"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    // The arguments belong to the application object, and the builder reads them from there; no
    // parameter carries them.
    fake::FakeApp app(c.arguments);
    connect::Loop loop;
    popups::Labels labels;
    ASSERT_TRUE(main_window::build_main_window(app, loop, labels).has_value());
    EXPECT_EQ(app.fake_shell().fake("main")->spec().visible, c.visible);
    // The description and the window's actual state are checked separately, since a correct
    // description could still be followed by something that shows the window.
    EXPECT_EQ(app.fake_shell().fake("main")->visible(), c.visible);
  }
}

TEST(MainWindowBuild, ThePageLoadHandlerIsOnPageLoad) {
  fake::FakeApp app;
  connect::Loop loop;
  popups::Labels labels;
  ASSERT_TRUE(main_window::build_main_window(app, loop, labels).has_value());
  // Capturing starts after the build, so the records compared below come from the handler calls
  // alone.
  LogCapture log;
  const auto& handler = app.fake_shell().fake("main")->spec().on_page_load;
  ASSERT_TRUE(static_cast<bool>(handler));
  handler(platform::PageLoadEvent::Started, "https://tessary.app/a");
  handler(platform::PageLoadEvent::Finished, connect::page_url());
  handler(platform::PageLoadEvent::Finished, "https://tessary.app/a?token=1");
  // Of the three events one is logged: the started load and the connect page are silent, and the
  // finished site page appears without its query.
  EXPECT_THAT(log.records(), ElementsAre(info("page loaded: https://tessary.app/a")));
}

TEST(MainWindowBuild, ReturnsTheShellsError) {
  fake::FakeApp app;
  connect::Loop loop;
  popups::Labels labels;
  // Must be set before the build, as it makes the shell refuse the creation that the builder asks
  // for.
  app.fake_shell().fail_creation(true);
  auto built = main_window::build_main_window(app, loop, labels);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().message, "window creation refused");
  // A failed build leaves no window registered under the label.
  EXPECT_EQ(app.fake_shell().fake("main"), nullptr);
}

// routing_script --------------------------------------------------------------------------------

TEST(RoutingScript, ExactText) {
  struct Case {
    const char* name;
    std::optional<std::string> path;
    std::optional<std::string> id;
    std::string script;
  };
  // The path appears twice in the script, the identifier once. A missing path becomes null for
  // open() but "/chat" for location.assign(), because assign needs an address. An empty path is
  // not a missing one: it stays "" in both places, with no fallback. In the hostile case the
  // string is split before d, since d is a hex digit and would join the \xa8 escape.
  const std::vector<Case> cases = {
      {"path only", "/chat?q=hello+world", std::nullopt,
       R"(window.__tessaryDesktop ? window.__tessaryDesktop.open("/chat?q=hello+world", null) : location.assign("/chat?q=hello+world"))"},
      {"identifier only", std::nullopt, "item-42",
       R"(window.__tessaryDesktop ? window.__tessaryDesktop.open(null, "item-42") : location.assign("/chat"))"},
      {"neither", std::nullopt, std::nullopt,
       R"(window.__tessaryDesktop ? window.__tessaryDesktop.open(null, null) : location.assign("/chat"))"},
      {"both", "/inbox", "7",
       R"(window.__tessaryDesktop ? window.__tessaryDesktop.open("/inbox", "7") : location.assign("/inbox"))"},
      {"empty strings stay strings", "", "",
       R"(window.__tessaryDesktop ? window.__tessaryDesktop.open("", "") : location.assign(""))"},
      {"hostile path", "/a\"b\\c\xe2\x80\xa8" "d\ne</script>", "x\"); alert(1); (\"",
       "window.__tessaryDesktop ? window.__tessaryDesktop.open("
       "\"/a\\\"b\\\\c\xe2\x80\xa8" "d\\ne</script>\", \"x\\\"); alert(1); (\\\"\") : "
       "location.assign(\"/a\\\"b\\\\c\xe2\x80\xa8" "d\\ne</script>\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(main_window::routing_script(c.path, c.id), c.script);
  }
}

// Reads one JSON value (a string literal or null) at the front of `text` and removes it.
std::optional<nlohmann::json> take_literal(std::string_view& text) {
  // On failure the function returns nothing and leaves text as it was. A null literal gives a JSON
  // null inside the optional, so the caller can tell "read null" from "read nothing".
  if (text.starts_with("null")) {
    text.remove_prefix(4);
    return nlohmann::json(nullptr);
  }
  if (!text.starts_with('"')) return std::nullopt;
  // Starts after the opening quotation mark and looks for the closing one, stepping over a
  // backslash together with the character behind it. For "a\"b" with its outer quotation marks,
  // end goes 1, 2, 4, 5: the escaped mark at index 3 is skipped and the six characters 0 to 5 are
  // taken.
  std::size_t end = 1;
  while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  // The scan ran off the end, so there is no closing quotation mark. An escape in last place can
  // push end past size(), hence >= and not ==.
  if (end >= text.size()) return std::nullopt;
  auto value = nlohmann::json::parse(text.substr(0, end + 1), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  // The prefix is removed after a successful parse and not before.
  text.remove_prefix(end + 1);
  return value;
}

bool take(std::string_view& text, std::string_view expected) {
  // A mismatch leaves text untouched, so a failed check shows the position where the script
  // differs.
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

TEST(RoutingScript, EveryValueIsOneLiteralInItsPlace) {
  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> id;
  };
  // The values imitate the script around them. The path /null", null) : evil(" would end the first
  // argument and begin a new branch if it were pasted in without escaping, and the lone backslash
  // would escape its own closing quotation mark.
  const std::vector<Case> cases = {
      {"/chat", std::nullopt},
      {std::nullopt, "id"},
      {std::nullopt, std::nullopt},
      {"/a\"b\\c", "\"), x("},
      {"/x\xe2\x80\xa8y\xe2\x80\xa9z\n\r\t\x01\x1f", "</script><script>alert(1)</script>"},
      {"/null\", null) : evil(\"", "\\"},
      {"/chat?q=caf%C3%A9&r=\xf0\x9f\x98\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string script = main_window::routing_script(c.path, c.id);
    SCOPED_TRACE(script);
    // The view points into script, so script must outlive it; the helpers only shorten the view
    // from the front.
    std::string_view rest = script;
    // The fixed parts and the literals are consumed in turn. Text that escaped from a literal
    // would stand where the next fixed part is expected and stop the test there.
    ASSERT_TRUE(take(rest, "window.__tessaryDesktop ? window.__tessaryDesktop.open("));
    const auto path = take_literal(rest);
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(take(rest, ", "));
    const auto id = take_literal(rest);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(take(rest, ") : location.assign("));
    const auto target = take_literal(rest);
    ASSERT_TRUE(target.has_value());
    ASSERT_TRUE(take(rest, ")"));
    // Anything left over would be code added behind the closing parenthesis.
    EXPECT_TRUE(rest.empty());

    EXPECT_EQ(*path, c.path ? nlohmann::json(*c.path) : nlohmann::json(nullptr));
    EXPECT_EQ(*id, c.id ? nlohmann::json(*c.id) : nlohmann::json(nullptr));
    // The second use of the path must decode to the same text as the first, or to the home path
    // when none was given.
    EXPECT_EQ(*target, nlohmann::json(c.path.value_or("/chat")));
  }
}

// show_main -------------------------------------------------------------------------------------

TEST(ShowMain, UnminimisesShowsAndFocusesInThatOrder) {
  fake::FakeApp app;
  auto main = make_window(app, "main");
  auto other = make_window(app, "quick");
  auto shown = main_window::show_main(app);
  // The window is returned so that callers can go on working with it; the second window proves
  // that the label decides which one is touched.
  EXPECT_EQ(shown.get(), main.get());
  EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus"));
  EXPECT_THAT(other->calls(), IsEmpty());
}

TEST(ShowMain, EachRequestIsIndependentOfTheOthersFailing) {
  for (const char* failing : {"unminimize", "show", "set_focus"}) {
    SCOPED_TRACE(failing);
    fake::FakeApp app;
    auto main = make_window(app, "main");
    // The fake records a call even when it is told to fail it, so the full list below shows that
    // the later requests were still made.
    main->fail(failing);
    EXPECT_EQ(main_window::show_main(app).get(), main.get());
    EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus"));
  }
}

TEST(ShowMain, WithoutMainReturnsNothing) {
  fake::FakeApp app;
  auto other = make_window(app, "popup-0");
  // Another window is no substitute: without "main" the result is a null pointer, which callers
  // have to check.
  EXPECT_EQ(main_window::show_main(app), nullptr);
  EXPECT_THAT(other->calls(), IsEmpty());
}

// open_in_main ----------------------------------------------------------------------------------

TEST(OpenInMain, OnTheSiteBringsMainForwardThenRoutes) {
  struct Case {
    const char* name;
    std::optional<std::string> shown;  // nothing: the URL cannot be read
    std::optional<std::string> path;
    std::optional<std::string> id;
    // Has a default so that the cases on the usual site can leave it out.
    std::optional<std::string> override_url = std::nullopt;
  };
  // A window counts as showing the site when its origin matches, but also when its URL is
  // unreadable or does not parse. In the overridden case the page on port 5173 is the site because
  // the override names that origin.
  const std::vector<Case> cases = {
      {"site, path", "https://tessary.app/chat", "/chat?q=hi", std::nullopt},
      {"site, identifier", "https://tessary.app/inbox?x=1", std::nullopt, "n-1"},
      {"site, nothing", "https://tessary.app/", std::nullopt, std::nullopt},
      {"overridden site", "http://127.0.0.1:5173/chat", "/settings", std::nullopt, "http://127.0.0.1:5173/"},
      {"an unparsable URL is not the connect page", "no url at all", "/chat", std::nullopt},
      {"URL unreadable: routes as if the site showed", std::nullopt, "/chat", "id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created inside the loop, so each case runs under its own override and does not inherit the
    // one before.
    EnvOverride env(c.override_url);
    fake::FakeApp app;
    connect::Loop loop;
    auto main = make_window(app, "main", c.shown);
    LogCapture log;
    main_window::open_in_main(app, loop, c.path, c.id);
    // The order matters: the window comes forward first and the script is evaluated last.
    EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus",
                                           "eval:" + main_window::routing_script(c.path, c.id)));
    EXPECT_THAT(log.records(), IsEmpty());
  }
}

TEST(OpenInMain, WithoutMainDoesNothing) {
  fake::FakeApp app;
  connect::Loop loop;
  auto quick = make_window(app, "quick");
  LogCapture log;
  main_window::open_in_main(app, loop, "/chat", "id");
  // With no main window the route is dropped silently: no other window receives it and nothing is
  // logged.
  EXPECT_THAT(quick->calls(), IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST(OpenInMain, AFailedEvaluationIsLogged) {
  fake::FakeApp app;
  connect::Loop loop;
  auto main = make_window(app, "main");
  main->fail("eval");
  LogCapture log;
  main_window::open_in_main(app, loop, "/chat", std::nullopt);
  EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus",
                                         "eval:" + main_window::routing_script("/chat", std::nullopt)));
  // The window has already come forward when the evaluation fails, so the failure costs the route
  // alone. The warning carries the shell's error text but not the route.
  EXPECT_THAT(log.records(), ElementsAre(warning("could not route the main window: eval failed")));
}

// While the connect page shows nothing is evaluated: the route waits for the connect loop. The
// deferred route is process-wide, so each case lets a loop (the site answering at once) take it,
// which also shows which route was kept; otherwise it would leak into later tests.
TEST(OpenInMain, OnTheConnectPageDefersThePathToTheConnectLoop) {
  struct Case {
    const char* name;
    std::string shown;
    std::optional<std::string> path;
    std::optional<std::string> id;
    std::string opened;
  };
  const std::vector<Case> cases = {
      {"path", connect::page_url(), "/later?x=1", std::nullopt, "https://tessary.app/later?x=1"},
      {"identifier is dropped, home is opened", connect::page_url(), std::nullopt, "n-1",
       "https://tessary.app/chat"},
      {"another built-in page", "tessary-shell://app/index.html", "/inbox", "n-2",
       "https://tessary.app/inbox"},
  };
  EnvOverride env(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    connect::Loop loop;
    auto main = make_window(app, "main", c.shown);
    LogCapture log;
    main_window::open_in_main(app, loop, c.path, c.id);
    // No "eval:" entry may appear here, as the script would run in a built-in page.
    EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus"));
    EXPECT_THAT(log.records(), IsEmpty());

    // Clears the three calls that brought the window forward, so the last check sees the connect
    // loop's calls alone.
    main->clear_calls();
    loop.connect(app);
    EXPECT_TRUE(main->wait_for_call("navigate:", kDeadline));
    // The loop has to end before the list is compared; otherwise a second navigation could arrive
    // unseen after the check.
    ASSERT_TRUE(wait_until([&] { return !loop.connecting(); }));
    EXPECT_THAT(main->calls(), ElementsAre("navigate:" + c.opened));
  }
}

// on_page_load ----------------------------------------------------------------------------------

TEST(PageLoad, LogsFinishedSiteLoadsRedacted) {
  struct Case {
    const char* name;
    platform::PageLoadEvent event;
    std::string url;
    std::vector<Record> logged;
  };
  using enum platform::PageLoadEvent;
  const std::vector<Case> cases = {
      {"started", Started, "https://tessary.app/chat", {}},
      {"started with secrets", Started, "https://u:p@tessary.app:8443/chat?q=secret#frag", {}},
      {"connect page finished", Finished, "tessary-shell://app/connect.html", {}},
      {"connect page with query", Finished, "tessary-shell://app/connect.html?retry=1", {}},
      {"site finished", Finished, "https://u:p@tessary.app:8443/chat?q=secret#frag",
       {info("page loaded: https://tessary.app/chat")}},
      {"overridden site", Finished, "http://127.0.0.1:5173/?a=b", {info("page loaded: http://127.0.0.1/")}},
      {"blank page", Finished, "about:blank", {info("page loaded: about://blank")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    main_window::on_page_load(c.event, c.url);
    EXPECT_EQ(log.records(), c.logged);
  }
}

TEST(PageLoad, NeverLogsAnUnparsableUrlsText) {
  LogCapture log;
  // The space in the host makes the URL unparsable, so there are no parts to pick from when
  // redacting.
  main_window::on_page_load(platform::PageLoadEvent::Finished, "https://exa mple.com/?token=secret");
  const auto records = log.records();
  // An ASSERT, because the lines below index the first record.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].text.starts_with("page loaded: "));
  // The exact replacement text is left open; what counts is that neither the query nor the host
  // gets into the log.
  EXPECT_EQ(records[0].text.find("secret"), std::string::npos);
  EXPECT_EQ(records[0].text.find("exa mple"), std::string::npos);
}

// The navigation rule ----------------------------------------------------------------------------

TEST(MainNavigation, OnlyTheSiteAndTheBuiltInPagesStayInTheMainWindow) {
  // Stays: a step through the history that would land on a built-in page goes nowhere.
  enum class Outcome { Allowed, ToBrowser, Refused, Stays };
  struct Case {
    const char* name;
    platform::Navigation navigation;
    Outcome outcome;
  };
  // The flags decide as much as the address. Off the site, a user's click goes to the browser and
  // a top-level answer is refused, but a request with neither flag passes, because it may belong
  // to a frame and is judged later. A history step is cancelled when it leads to a built-in page,
  // though the same page is allowed when loaded directly. The site is matched by scheme, host and
  // port together, so http, port 8443 and login.tessary.app all count as foreign.
  const std::vector<Case> cases = {
      {"a page of the site", {.url = "https://tessary.app/inbox?x=1"}, Outcome::Allowed},
      {"the site's answer", {.url = "https://tessary.app/chat", .top_level = true}, Outcome::Allowed},
      {"a click within the site", {.url = "https://tessary.app/a", .user_link_click = true}, Outcome::Allowed},
      {"the connect page", {.url = "tessary-shell://app/connect.html", .top_level = true}, Outcome::Allowed},
      {"Back within the site", {.url = "https://tessary.app/chat", .through_history = true}, Outcome::Allowed},
      {"Back onto the connect page", {.url = "tessary-shell://app/connect.html", .through_history = true},
       Outcome::Stays},
      {"Forward onto a built-in page", {.url = "tessary-shell://app/quick.html", .through_history = true},
       Outcome::Stays},
      {"Back onto another origin's page", {.url = "https://example.com/a", .through_history = true},
       Outcome::Allowed},
      {"a click elsewhere goes to the browser", {.url = "https://example.com/a?q=1", .user_link_click = true},
       Outcome::ToBrowser},
      {"a frame's request elsewhere is judged at its answer", {.url = "https://player.example/embed"},
       Outcome::Allowed},
      {"another origin's answer", {.url = "https://evil.example/x?secret=1", .top_level = true}, Outcome::Refused},
      {"the site's host over http", {.url = "http://tessary.app/chat", .top_level = true}, Outcome::Refused},
      {"another port", {.url = "https://tessary.app:8443/chat", .top_level = true}, Outcome::Refused},
      {"a host below the site's", {.url = "https://login.tessary.app/", .top_level = true}, Outcome::Refused},
      {"an allowed pop-up host", {.url = "https://myapp.firebaseapp.com/", .top_level = true}, Outcome::Refused},
      {"about:blank", {.url = "about:blank", .top_level = true}, Outcome::Refused},
      {"a data: document", {.url = "data:text/html,<script>1</script>", .top_level = true}, Outcome::Refused},
      {"not a URL", {.url = "no url", .top_level = true}, Outcome::Refused},
  };
  EnvOverride env(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    LogCapture log;
    const auto decision = main_window::on_navigation(app, c.navigation);
    // Three of the four outcomes share Cancel, so the decision alone cannot tell them apart; the
    // opener and the log checked below do.
    EXPECT_EQ(decision, c.outcome == Outcome::Allowed ? platform::NavigationDecision::Allow
                                                      : platform::NavigationDecision::Cancel);
    // The browser gets the address in full, query included, and in the other outcomes the opener
    // stays unused.
    EXPECT_EQ(app.fake_url_opener().opened(),
              c.outcome == Outcome::ToBrowser ? std::vector<std::string>{c.navigation.url} : std::vector<std::string>{});
    // A refused address is logged redacted, since its query may hold secrets. The history case
    // logs the address unchanged, as it is one of the built-in pages.
    if (c.outcome == Outcome::Refused)
      EXPECT_THAT(log.records(),
                  ElementsAre(warning("main window: refused navigation to " + log::redact(c.navigation.url))));
    else if (c.outcome == Outcome::Stays)
      EXPECT_THAT(log.records(),
                  ElementsAre(info("main window: history stays on the site instead of " + c.navigation.url)));
    else
      EXPECT_THAT(log.records(), IsEmpty());
  }
}

TEST(MainNavigation, TheOverridesOriginIsTheSite) {
  // Just the origin of the override counts: its path is /chat, yet /x is allowed. While it is set,
  // the usual site is foreign, and so is the neighbouring port 5174.
  EnvOverride env("http://127.0.0.1:5173/chat");
  fake::FakeApp app;
  EXPECT_EQ(main_window::on_navigation(app, {.url = "http://127.0.0.1:5173/x", .top_level = true}),
            platform::NavigationDecision::Allow);
  EXPECT_EQ(main_window::on_navigation(app, {.url = "https://tessary.app/chat", .top_level = true}),
            platform::NavigationDecision::Cancel);
  EXPECT_EQ(main_window::on_navigation(app, {.url = "http://127.0.0.1:5174/x", .top_level = true}),
            platform::NavigationDecision::Cancel);
}

// A document the rule could not judge before it arrived, and a web process that ended: either
// way the main window goes back through the connect page, and a route sent meanwhile reaches the
// site once it answers, not the document that was there.
TEST(MainRecovery, AForeignDocumentOrAnEndedProcessGoesBackThroughTheConnectLoop) {
  struct Case {
    const char* name;
    // Each trigger goes through a handler stored in the window's description, so the test also
    // covers that the builder connected it.
    std::function<void(fake::FakeApp&)> trigger;
    Record logged;
  };
  const std::vector<Case> cases = {
      {"about:blank committed",
       [](fake::FakeApp& app) {
         app.fake_shell().fake("main")->spec().on_page_load(platform::PageLoadEvent::Committed, "about:blank");
       },
       warning("main window: refused navigation to " + log::redact(std::string_view("about:blank")))},
      {"the web process crashed",
       [](fake::FakeApp& app) { app.fake_shell().fake("main")->spec().on_web_process_ended("crashed"); },
       warning("main window: web process ended: crashed")},
  };
  EnvOverride env(std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeApp app;
    connect::Loop loop;
    popups::Labels labels;
    // Blocks the HTTP client before the trigger, so the connect loop cannot reach the site until
    // release() and the route below is certain to arrive while it waits.
    app.fake_http().block_until_released();
    ASSERT_TRUE(main_window::build_main_window(app, loop, labels).has_value());
    auto main = app.fake_shell().fake("main");
    // Puts the window on the site first, the state from which a recovery normally starts.
    main->set_url("https://tessary.app/chat");
    LogCapture log;
    c.trigger(app);
    EXPECT_THAT(log.records(), ElementsAre(c.logged));
    // The one step taken at once is the move to the connect page; going on to the site has to wait
    // for the blocked request.
    EXPECT_THAT(main->calls(), ElementsAre("navigate:" + connect::page_url()));
    // Set by hand so that open_in_main finds the connect page showing and defers the route instead
    // of evaluating a script.
    main->set_url(connect::page_url());
    main->clear_calls();
    main_window::open_in_main(app, loop, "/chat/thread/7?ref=mail", std::nullopt);
    // Must follow open_in_main. Released earlier, the loop could navigate to the home page before
    // the route was stored.
    app.fake_http().release();
    EXPECT_TRUE(main->wait_for_call("navigate:", kDeadline));
    ASSERT_TRUE(wait_until([&] { return !loop.connecting(); }));
    // A single navigation, straight to the deferred route with its query, and no "eval:" call. The
    // loop that the trigger started picks the route up; the test does not call connect itself.
    EXPECT_THAT(main->calls(),
                ElementsAre("unminimize", "show", "set_focus", "navigate:https://tessary.app/chat/thread/7?ref=mail"));
  }
}

TEST(OpenInMain, AnotherOriginsDocumentNeverGetsTheRoute) {
  EnvOverride env(std::nullopt);
  fake::FakeApp app;
  connect::Loop loop;
  // This URL is readable and parses, but its origin is not the site's, unlike the unreadable and
  // unparsable ones that are routed as if the site showed.
  auto main = make_window(app, "main", "https://evil.example/page");
  main_window::open_in_main(app, loop, "/chat?q=secret", std::nullopt);
  // Waits for the site's address and not just for "navigate:", because the move to the connect
  // page is a navigation too and would end the wait early.
  EXPECT_TRUE(main->wait_for_call("navigate:https://tessary.app/", kDeadline));
  ASSERT_TRUE(wait_until([&] { return !loop.connecting(); }));
  // There is no "eval:" entry, so the foreign page never sees the query. The route travels through
  // the connect loop and is opened by navigation.
  EXPECT_THAT(main->calls(), ElementsAre("unminimize", "show", "set_focus", "navigate:" + connect::page_url(),
                                         "navigate:https://tessary.app/chat?q=secret"));
}

}  // namespace
}  // namespace tessary
