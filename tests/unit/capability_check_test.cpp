// Which window and which page may call which command, decided on the embedded grants (and the
// override grant where a case adds it).
#include "bridge/capability_check.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/builtin_pages.h"

namespace tessary {
namespace {

// Spelled out here and not read from the configuration, so a command that loses its grant fails
// the checks below. A command newly granted to the site has to be added by hand to be covered.
const std::vector<std::string> kRemoteSet = {"desktop_inbox", "desktop_chrome", "window_start_dragging",
                                             "window_toggle_maximize", "notification_permission_granted"};
// No name appears in both lists; the test that crosses them with the other side's pages relies on
// that.
const std::vector<std::string> kBuiltinOnly = {"connect_retry", "quick_send", "quick_hide"};

// The path must begin with a slash, as it is appended directly to scheme and host.
std::string builtin(const char* path) { return std::string(platform::kBuiltinOrigin) + path; }

platform::Capability override_grant(const std::string& origin) {
  return {.identifier = "desktop-bridge-override",
          .windows = {"main"},
          .builtin_pages = false,
          .remote_patterns = {origin, origin + "/*"},
          .permissions = config::remote_command_permissions()};
}

// A top-level document whose origin is its URL's own, as the bridge reports an ordinary page.
bool permitted(const std::vector<platform::Capability>& grants, std::string_view command,
               std::string_view label, std::string_view page_url) {
  // Text that doesn't parse gets the origin "null" and is still passed on, so the check itself has
  // to refuse it. That is how the rows "not a url" and "" further down work.
  const auto page = url::Url::parse(page_url);
  const std::string origin = page ? bridge::own_origin(*page) : "null";
  return bridge::permitted(grants, command, label, {.url = page_url, .origin = origin, .top_level = true});
}

// pattern_matches -------------------------------------------------------------------------------

TEST(PatternMatches, ExactOriginAtTheRootOrAnyPathOnIt) {
  struct Case {
    const char* pattern;
    const char* page;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"https://tessary.app", "https://tessary.app/", true},
      {"https://tessary.app", "https://tessary.app", true},
      {"https://tessary.app", "https://tessary.app/?q=1#x", true},
      {"https://tessary.app", "https://tessary.app/chat", false},
      {"https://tessary.app/*", "https://tessary.app/", true},
      {"https://tessary.app/*", "https://tessary.app/chat?q=1#frag", true},
      {"https://tessary.app/*", "https://tessary.app/a/b/c", true},
      {"https://tessary.app/*", "https://user:pw@tessary.app/chat", true},
      {"https://tessary.app/*", "https://TESSARY.APP/chat", true},
      {"https://tessary.app/*", "https://tessary.app:443/chat", true},
      {"https://tessary.app:443/*", "https://tessary.app/chat", true},
      {"https://tessary.app/*", "http://tessary.app/chat", false},
      {"https://tessary.app/*", "https://tessary.app:8443/chat", false},
      {"https://tessary.app/*", "https://www.tessary.app/chat", false},
      {"https://tessary.app/*", "https://tessary.app.evil.com/chat", false},
      {"https://tessary.app/*", "https://eviltessary.app/chat", false},
      {"https://tessary.app/*", "https://evil.com/?https://tessary.app", false},
      {"https://tessary.app/*", "https://evil.com/https://tessary.app/", false},
      {"https://tessary.app/*", "wss://tessary.app/", false},
      {"https://tessary.app/*", "tessary-shell://app/connect.html", false},
      {"https://tessary.app/*", "about:blank", false},
      // A blob: URL inherits the site's origin under the URL Standard; it is not the site.
      {"https://tessary.app/*", "blob:https://tessary.app/6c1f0f7e-5a0e-4a8e-9d3c-2f5a1c0b9e11", false},
      {"https://tessary.app", "blob:https://tessary.app/", false},
      {"https://tessary.app/*", "data:text/html,https://tessary.app/", false},
      {"https://tessary.app/*", "about:srcdoc", false},
      {"http://127.0.0.1:5173", "http://127.0.0.1:5173/", true},
      {"http://127.0.0.1:5173/*", "http://127.0.0.1:5173/chat", true},
      {"http://127.0.0.1:5173/*", "http://127.0.0.1:5174/chat", false},
      {"http://127.0.0.1:5173/*", "http://127.0.0.1/chat", false},
      {"http://127.0.0.1:5173/*", "http://localhost:5173/chat", false},
      {"http://[::1]:8080/*", "http://[::1]:8080/x", true},
      // Only the two documented forms are patterns; anything else matches nothing.
      {"https://tessary.app/chat", "https://tessary.app/chat", false},
      {"https://tessary.app/chat/*", "https://tessary.app/chat/x", false},
      {"https://tessary.app/?q=1", "https://tessary.app/?q=1", false},
      {"", "https://tessary.app/", false},
      {"*", "https://tessary.app/", false},
      {"/*", "https://tessary.app/", false},
      {"tessary.app/*", "https://tessary.app/", false},
      {"data:text/html,x/*", "data:text/html,x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.page);
    const auto page = url::Url::parse(c.page);
    // Each page in the table has to parse, so an expected mismatch comes from the comparison and
    // not from a broken URL. It also guards the dereference on the next line.
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(bridge::pattern_matches(c.pattern, *page), c.matches);
  }
}

TEST(BuiltinPage, IsTheBuiltinSchemeAndHost) {
  struct Case {
    std::string page;
    bool builtin;
  };
  // Scheme and host decide together: the right scheme with host "other" fails, and so does host
  // "app" under https. Path, query and fragment play no part, so it says nothing about whether
  // such a page exists.
  const std::vector<Case> cases = {
      {builtin("/connect.html"), true},
      {builtin("/quick.html"), true},
      {builtin("/index.html?x=1#y"), true},
      {"tessary-shell://other/connect.html", false},
      {"https://app/connect.html", false},
      {"https://tessary.app/connect.html", false},
      {"about:blank", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    const auto page = url::Url::parse(c.page);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(bridge::is_builtin_page(*page), c.builtin);
  }
}

// permitted on the embedded grants ------------------------------------------------------------

TEST(Permitted, TheSiteOriginGetsTheRemoteSetInMainOnly) {
  struct Case {
    const char* page;
    // Holds for the "main" window only; in the other windows each row expects a refusal.
    bool in_main;
  };
  // The allowed rows differ only in path, query, fragment and credentials. The refused ones change
  // scheme, port or host, or aren't URLs at all.
  const std::vector<Case> cases = {
      {"https://tessary.app/", true},
      {"https://tessary.app", true},
      {"https://tessary.app/chat?q=1", true},
      {"https://tessary.app/chat#top", true},
      // The same origin, whatever the credentials.
      {"https://user@tessary.app/", true},
      {"http://tessary.app/", false},
      {"https://tessary.app:8443/", false},
      {"https://www.tessary.app/", false},
      {"https://tessary.app.evil.com/", false},
      {"https://evil.com/?https://tessary.app", false},
      {"http://127.0.0.1:5173/", false},
      {"not a url", false},
      {"", false},
  };
  const auto grants = config::capabilities();
  for (const auto& c : cases) {
    for (const auto& command : kRemoteSet) {
      SCOPED_TRACE(std::string(c.page) + " calling " + command);
      EXPECT_EQ(permitted(grants, command, "main", c.page), c.in_main);
      // Labels are compared exactly: "Main" isn't "main", and an empty label matches no grant. No
      // popup gets the site's commands, whatever its number.
      for (const char* label : {"quick", "popup-0", "popup-12", "Main", ""})
        EXPECT_FALSE(permitted(grants, command, label, c.page)) << label;
    }
  }
}

TEST(Permitted, BuiltinPagesGetTheirOwnCommandsInTheirOwnWindow) {
  struct Case {
    const char* command;
    const char* label;
    bool allowed;
  };
  // All nine pairs of command and window. Each command is allowed in exactly one window, so a
  // grant widened to a second window fails here.
  const std::vector<Case> cases = {
      {"connect_retry", "main", true},      {"connect_retry", "quick", false},
      {"connect_retry", "popup-0", false},  {"quick_send", "quick", true},
      {"quick_send", "main", false},        {"quick_send", "popup-0", false},
      {"quick_hide", "quick", true},        {"quick_hide", "main", false},
      {"quick_hide", "popup-0", false},
  };
  const auto grants = config::capabilities();
  for (const auto& c : cases) {
    // Whichever built-in page it is: the grant is for the built-in pages as a whole.
    for (const char* path : {"/connect.html", "/quick.html", "/index.html"}) {
      SCOPED_TRACE(std::string(c.command) + " in " + c.label + " from " + path);
      EXPECT_EQ(permitted(grants, c.command, c.label, builtin(path)), c.allowed);
    }
  }
}

TEST(Permitted, TheSiteAndTheBuiltinPagesNeverShareACommand) {
  const auto grants = config::capabilities();
  const std::vector<std::string> site_pages = {"https://tessary.app/", "https://tessary.app/chat"};
  const std::vector<std::string> builtin_pages = {builtin("/connect.html"), builtin("/quick.html"),
                                                  builtin("/index.html")};
  // Tried in each window, since a command could otherwise leak through a grant meant for another
  // one. The lists are crossed: the site asks for the built-in commands, the built-in pages ask
  // for the site's.
  for (const char* label : {"main", "quick", "popup-0"}) {
    for (const auto& page : site_pages)
      for (const auto& command : kBuiltinOnly)
        EXPECT_FALSE(permitted(grants, command, label, page)) << command << " " << label << " " << page;
    for (const auto& page : builtin_pages)
      for (const auto& command : kRemoteSet)
        EXPECT_FALSE(permitted(grants, command, label, page)) << command << " " << label << " " << page;
  }
}

TEST(Permitted, ABuiltinSchemeOnAnotherHostIsNoBuiltinPage) {
  const auto grants = config::capabilities();
  // Command, window and path are those of an allowed call; only the host differs, so a check of
  // the scheme alone would let this pass.
  EXPECT_FALSE(permitted(grants, "connect_retry", "main", "tessary-shell://evil/connect.html"));
  EXPECT_FALSE(permitted(grants, "quick_send", "quick", "tessary-shell://evil/quick.html"));
}

TEST(Permitted, CommandsWithoutAGrantAreRefusedEverywhere) {
  const auto grants = config::capabilities();
  // The same kind of near misses the gate test uses. Each is tried from the site and from a
  // built-in page, in both windows, so that every embedded grant gets a chance to match by
  // mistake.
  for (const char* command : {"open_url", "Desktop_Inbox", "desktop_inbox ", ""}) {
    for (const auto& page : {std::string("https://tessary.app/"), builtin("/connect.html")}) {
      EXPECT_FALSE(permitted(grants, command, "main", page)) << command << " " << page;
      EXPECT_FALSE(permitted(grants, command, "quick", page)) << command << " " << page;
    }
  }
}

TEST(Permitted, NoGrantsAllowNothing) {
  // Both calls are allowed under the embedded grants, so the refusal comes from the empty list:
  // without a grant that covers it, a call is denied.
  EXPECT_FALSE(permitted({}, "desktop_inbox", "main", "https://tessary.app/"));
  EXPECT_FALSE(permitted({}, "connect_retry", "main", builtin("/connect.html")));
}

TEST(Permitted, TheOverrideGrantAddsItsOriginAndKeepsTheDefault) {
  auto grants = config::capabilities();
  // Appended to the embedded grants, not put in their place; the checks on the site's own address
  // below depend on that.
  grants.push_back(override_grant("http://127.0.0.1:5173"));
  for (const auto& command : kRemoteSet) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(permitted(grants, command, "main", "http://127.0.0.1:5173/chat?q=1"));
    EXPECT_TRUE(permitted(grants, command, "main", "http://127.0.0.1:5173/"));
    EXPECT_TRUE(permitted(grants, command, "main", "https://tessary.app/chat"));
    EXPECT_FALSE(permitted(grants, command, "popup-0", "http://127.0.0.1:5173/chat"));
    EXPECT_FALSE(permitted(grants, command, "quick", "http://127.0.0.1:5173/chat"));
    EXPECT_FALSE(permitted(grants, command, "main", "http://127.0.0.1:5174/chat"));
    EXPECT_FALSE(permitted(grants, command, "main", "http://localhost:5173/chat"));
  }
  // The override carries only the remote permissions, so its origin can't retry the connection or
  // drive the quick panel.
  for (const auto& command : kBuiltinOnly)
    EXPECT_FALSE(permitted(grants, command, "main", "http://127.0.0.1:5173/chat")) << command;
}

TEST(Permitted, ADenyInACoveringGrantWins) {
  // Covers the site's pages in "main" and holds nothing but the deny. It is the model for the
  // variants deny_in makes.
  const platform::Capability deny_inbox{.identifier = "deny-inbox",
                                        .windows = {"main"},
                                        .builtin_pages = false,
                                        .remote_patterns = {"https://tessary.app/*"},
                                        .permissions = {config::deny_permission("desktop_inbox")}};
  // Underscores in the command become hyphens in the permission. Some rows below spell permissions
  // out by hand, and a mistyped deny there would match nothing and simply not apply.
  EXPECT_EQ(config::deny_permission("desktop_inbox"), "deny-desktop-inbox");

  struct Case {
    const char* name;
    std::vector<platform::Capability> grants;
    const char* command;
    const char* label;
    const char* page;
    bool allowed;
  };
  // Puts the extra grants before or after the embedded ones. With both orders in the table, a
  // check that stops at the first matching grant gives a wrong answer in one of them.
  auto with = [](std::vector<platform::Capability> extra, bool deny_first) {
    auto grants = config::capabilities();
    if (deny_first) {
      extra.insert(extra.end(), grants.begin(), grants.end());
      return extra;
    }
    grants.insert(grants.end(), extra.begin(), extra.end());
    return grants;
  };
  // A copy of the deny above with other coverage, to show when a deny doesn't apply. Built-in
  // pages stay excluded unless asked for.
  auto deny_in = [&](std::vector<std::string> windows, std::vector<std::string> patterns,
                     bool builtin_pages = false) {
    auto grant = deny_inbox;
    grant.windows = std::move(windows);
    grant.remote_patterns = std::move(patterns);
    grant.builtin_pages = builtin_pages;
    return grant;
  };
  const std::vector<Case> cases = {
      {"deny after the allow", with({deny_inbox}, false), "desktop_inbox", "main", "https://tessary.app/chat",
       false},
      {"deny before the allow", with({deny_inbox}, true), "desktop_inbox", "main", "https://tessary.app/chat",
       false},
      {"deny and allow in one grant",
       {{.identifier = "both",
         .windows = {"main"},
         .remote_patterns = {"https://tessary.app/*"},
         .permissions = {"allow-desktop-inbox", "deny-desktop-inbox"}}},
       "desktop_inbox", "main", "https://tessary.app/chat", false},
      {"deny of another command", with({deny_inbox}, false), "desktop_chrome", "main",
       "https://tessary.app/chat", true},
      {"deny for another window", with({deny_in({"quick"}, {"https://tessary.app/*"})}, false),
       "desktop_inbox", "main", "https://tessary.app/chat", true},
      {"deny for another origin", with({deny_in({"main"}, {"https://evil.com/*"})}, false), "desktop_inbox",
       "main", "https://tessary.app/chat", true},
      {"deny for the root only", with({deny_in({"main"}, {"https://tessary.app"})}, false), "desktop_inbox",
       "main", "https://tessary.app/chat", true},
      {"deny for the root, page at the root", with({deny_in({"main"}, {"https://tessary.app"})}, false),
       "desktop_inbox", "main", "https://tessary.app/", false},
      {"deny for built-in pages",
       with({{.identifier = "no-retry",
              .windows = {"main"},
              .builtin_pages = true,
              .permissions = {"deny-connect-retry"}}},
            false),
       "connect_retry", "main", "tessary-shell://app/connect.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permitted(c.grants, c.command, c.label, c.page), c.allowed);
  }
}

// The calling document as the bridge reports it: its URL, its actual origin, top or framed.
TEST(Permitted, OpaqueAndBorrowedOriginsGetNothing) {
  struct Case {
    const char* name;
    std::string url;
    // The origin the document really has, which can differ from the one its URL suggests. It is
    // text, and "null" stands for an opaque origin.
    std::string origin;
    // Matters for built-in pages, which must be the top document. A frame of the site keeps the
    // site's commands.
    bool top_level;
    const char* command;
    const char* label;
    bool allowed;
  };
  const std::string connect = builtin("/connect.html");
  const std::string builtin_origin(platform::kBuiltinOrigin);
  // The reported origin must equal the URL's own, and the URL must match a grant as well. Equality
  // alone isn't enough: a sandboxed blob: document reports "null" and its URL's own origin is
  // "null" too, yet it gets nothing. In the other direction, a blob: document that reports the
  // site's origin fails because its URL isn't the site's.
  const std::vector<Case> cases = {
      {"the site", "https://tessary.app/chat", "https://tessary.app", true, "desktop_inbox", "main", true},
      {"the site's own frame", "https://tessary.app/embed", "https://tessary.app", false, "desktop_inbox", "main",
       true},
      {"sandboxed frame at a site URL", "https://tessary.app/embed", "null", false, "desktop_inbox", "main", false},
      {"sandboxed top document at a site URL", "https://tessary.app/chat", "null", true, "desktop_chrome", "main",
       false},
      {"blob: document of the site", "blob:https://tessary.app/6c1f0f7e", "https://tessary.app", false,
       "desktop_inbox", "main", false},
      {"sandboxed blob: document", "blob:https://tessary.app/6c1f0f7e", "null", false, "desktop_inbox", "main",
       false},
      {"data: document", "data:text/html,<p>x", "null", false, "desktop_inbox", "main", false},
      {"about:blank inheriting the site", "about:blank", "https://tessary.app", false, "desktop_inbox", "main",
       false},
      {"about:srcdoc inheriting the site", "about:srcdoc", "https://tessary.app", false, "desktop_chrome", "main",
       false},
      {"origin other than the URL's", "https://tessary.app/chat", "https://evil.com", true, "desktop_inbox",
       "main", false},
      {"no origin reported", "https://tessary.app/chat", "", true, "desktop_inbox", "main", false},
      {"connect page at the top", connect, builtin_origin, true, "connect_retry", "main", true},
      {"connect page in a frame", connect, builtin_origin, false, "connect_retry", "main", false},
      {"sandboxed connect page", connect, "null", true, "connect_retry", "main", false},
      {"quick page in a frame", builtin("/quick.html"), builtin_origin, false, "quick_send",
       "quick", false},
  };
  const auto grants = config::capabilities();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls the bridge function directly: the helper at the top derives the origin from the URL
    // and always reports a top document, which would hide exactly what these rows vary.
    EXPECT_EQ(bridge::permitted(grants, c.command, c.label, {.url = c.url, .origin = c.origin, .top_level = c.top_level}),
              c.allowed);
  }
}

TEST(OwnOrigin, IsTheURLsOwnSchemeHostAndPort) {
  // Credentials and path are dropped, the host is lowercased, and a port is kept only if it isn't
  // the scheme's default: :443 goes, :5173 stays. There is no trailing slash, so the result can be
  // compared directly with a reported origin. blob:, data: and about: URLs give "null", even when
  // a site's address is inside them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://tessary.app/chat", "https://tessary.app"},
      {"https://tessary.app:443/chat", "https://tessary.app"},
      {"http://127.0.0.1:5173/x", "http://127.0.0.1:5173"},
      {"https://user:pw@TESSARY.app/", "https://tessary.app"},
      {builtin("/connect.html"), std::string(platform::kBuiltinOrigin)},
      {"blob:https://tessary.app/6c1f0f7e", "null"},
      {"data:text/html,x", "null"},
      {"about:blank", "null"},
  };
  for (const auto& [input, origin] : cases) {
    SCOPED_TRACE(input);
    const auto page = url::Url::parse(input);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(bridge::own_origin(*page), origin);
  }
}

}  // namespace
}  // namespace tessary
