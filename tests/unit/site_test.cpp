// The start URL and the override capability, driven through TESSARY_DESKTOP_URL.
#include "app/site.h"
#include "config/config.h"
#include "site/site.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_app.h"
#include "fake/test_helpers.h"

namespace tessary {
namespace {

using test::EnvOverride;

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets TESSARY_DESKTOP_URL and checks what the site code makes of it: the start URL, and the
// capability that app::allow_overridden_site adds to a Grants for that URL's origin. A value that
// is no usable absolute URL falls back to the defaults below, yet being set at all is enough for a
// grant. The variable is process-wide state, so an EnvOverride has to be in place before the call
// under test. The last test checks how Grants joins embedded and added capabilities.
constexpr const char* kDefaultStart = "https://tessary.app/chat";
constexpr const char* kDefaultOrigin = "https://tessary.app";

TEST(StartUrl, DefaultIsTheChatPageOnTheBuildsHost) {
  EXPECT_EQ(site::default_start_url().href(), kDefaultStart);
  EXPECT_EQ(site::default_start_url().origin(), kDefaultOrigin);
}

TEST(StartUrl, TakesTheWholeOverrideOnlyWhenItIsAnAbsoluteUrl) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string expected;
  };
  // An unusable value is dropped whole: /chat?q=1 is not resolved against the default host. Port
  // 99999 is above 65535 and so is no port. A good value comes back in the parser's normal form,
  // with a slash for a missing path and non-ASCII bytes percent-encoded.
  const std::vector<Case> cases = {
      {"unset", std::nullopt, kDefaultStart},
      {"empty", "", kDefaultStart},
      {"relative path", "/chat", kDefaultStart},
      {"relative without slash", "chat?q=1", kDefaultStart},
      {"scheme without host", "http://", kDefaultStart},
      {"bad port", "http://127.0.0.1:99999/", kDefaultStart},
      {"space in host", "https://tes sary.app/", kDefaultStart},
      // The parser would accept and percent-encode these bytes; the value is still not text.
      {"invalid UTF-8 in path", "http://127.0.0.1:5173/\xff\xfe", kDefaultStart},
      {"lone continuation byte", "http://127.0.0.1:5173/\x80", kDefaultStart},
      {"overlong encoding", "http://127.0.0.1:5173/\xc0\xaf", kDefaultStart},
      // Leading and trailing spaces are no part of a URL; the parser drops them.
      {"surrounding spaces", " http://127.0.0.1:5173/x ", "http://127.0.0.1:5173/x"},
      {"local origin, port, no path", "http://127.0.0.1:5173", "http://127.0.0.1:5173/"},
      {"full URL with path and query", "http://localhost:3000/app/chat?x=1&y=two",
       "http://localhost:3000/app/chat?x=1&y=two"},
      {"fragment kept", "https://staging.tessary.app/chat?q=1#top",
       "https://staging.tessary.app/chat?q=1#top"},
      {"IPv6 loopback", "http://[::1]:8080/chat", "http://[::1]:8080/chat"},
      {"valid non-ASCII path", "http://127.0.0.1:5173/caf\xc3\xa9", "http://127.0.0.1:5173/caf%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built inside the loop, so each case sets its own value; nullopt leaves the variable unset,
    // which is not the same as an empty string.
    EnvOverride env(c.value);
    EXPECT_EQ(site::start_url().href(), c.expected);
  }
}

TEST(StartUrl, IsReadAnewOnEveryCall) {
  EnvOverride env(std::nullopt);
  EXPECT_EQ(site::start_url().href(), kDefaultStart);
  // Changed directly between calls, with 1 to overwrite. A start URL remembered from the first
  // call would fail the next check, and one remembered from the second would fail after unsetenv.
  setenv(site::kDesktopUrlVariable, "http://127.0.0.1:5173/x", 1);
  EXPECT_EQ(site::start_url().href(), "http://127.0.0.1:5173/x");
  unsetenv(site::kDesktopUrlVariable);
  EXPECT_EQ(site::start_url().href(), kDefaultStart);
}

TEST(OverriddenSite, AbsentVariableAddsNothing) {
  EnvOverride env(std::nullopt);
  bridge::Grants grants;
  EXPECT_TRUE(app::allow_overridden_site(grants).has_value());
  EXPECT_THAT(grants.added(), IsEmpty());
}

TEST(OverriddenSite, AbsentVariableSucceedsEvenWhenTheGrantIsTaken) {
  EnvOverride env(std::nullopt);
  bridge::Grants grants;
  // Grants refuses a second capability with the same identifier, so success below shows that
  // without the variable none is put forward.
  ASSERT_TRUE(grants.add({.identifier = "desktop-bridge-override"}));
  EXPECT_TRUE(app::allow_overridden_site(grants).has_value());
}

TEST(OverriddenSite, GrantsTheRemoteSetToTheStartUrlsOrigin) {
  struct Case {
    const char* name;
    std::string value;
    std::string origin;
  };
  // For https, 443 is the default port and drops out of the origin, while 5173 on http stays. The
  // last four values give the default origin but still add a grant, unlike an absent variable.
  const std::vector<Case> cases = {
      {"local origin with port", "http://127.0.0.1:5173", "http://127.0.0.1:5173"},
      {"path and query are not part of the origin", "http://127.0.0.1:5173/chat?q=1#x",
       "http://127.0.0.1:5173"},
      {"default port dropped", "https://staging.tessary.app:443/chat", "https://staging.tessary.app"},
      {"host lower-cased", "https://Staging.Tessary.APP/", "https://staging.tessary.app"},
      {"IPv6 host", "http://[::1]:8080/", "http://[::1]:8080"},
      {"international host in ASCII", "https://b\xc3\xbc" "cher.example/", "https://xn--bcher-kva.example"},
      // Present counts, whatever the value: a value that is no URL grants the default origin.
      {"empty", "", kDefaultOrigin},
      {"garbage", "not a url", kDefaultOrigin},
      {"relative", "/chat", kDefaultOrigin},
      {"invalid UTF-8", "http://127.0.0.1:5173/\xff", kDefaultOrigin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvOverride env(c.value);
    bridge::Grants grants;
    ASSERT_TRUE(app::allow_overridden_site(grants).has_value());
    const auto added = grants.added();
    // ASSERT guards front(), which must not be called on an empty list.
    ASSERT_EQ(added.size(), 1u);
    const auto& grant = added.front();
    EXPECT_EQ(grant.identifier, "desktop-bridge-override");
    EXPECT_THAT(grant.windows, ElementsAre("main"));
    EXPECT_FALSE(grant.builtin_pages);
    EXPECT_THAT(grant.remote_patterns, ElementsAre(c.origin, c.origin + "/*"));
    EXPECT_THAT(grant.permissions,
                ElementsAre("allow-desktop-inbox", "allow-desktop-chrome", "allow-window-start-dragging",
                            "allow-window-toggle-maximize", "allow-notification-permission-granted"));
  }
}

TEST(OverriddenSite, ARefusedCapabilityIsReturnedAsTheError) {
  EnvOverride env("http://127.0.0.1:5173");
  bridge::Grants grants;
  // Takes the identifier first, with another window, so that the checks at the end can tell a kept
  // entry from a replaced one.
  ASSERT_TRUE(grants.add({.identifier = "desktop-bridge-override", .windows = {"quick"}}));
  const auto outcome = app::allow_overridden_site(grants);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().message, "capability desktop-bridge-override is already defined");
  ASSERT_EQ(grants.added().size(), 1u);
  EXPECT_THAT(grants.added()[0].windows, ElementsAre("quick"));  // the first one stays
}

TEST(Grants, AllAreTheEmbeddedCapabilitiesThenTheAddedOnes) {
  bridge::Grants grants;
  const auto embedded = config::capabilities();
  const auto before = grants.all();
  ASSERT_TRUE(grants.add({.identifier = "extra"}));
  const auto& all = *grants.all();
  // Counted from the embedded list and not a fixed number, so the test still holds when that list
  // changes.
  ASSERT_EQ(all.size(), embedded.size() + 1);
  EXPECT_EQ(all.back().identifier, "extra");
  // A snapshot taken before stays as it was.
  EXPECT_EQ(before->size(), embedded.size());
}

}  // namespace
}  // namespace tessary
