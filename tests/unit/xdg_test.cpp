// The state directory: from the environment when it names one, from the password database when
// it does not, and never a guessed shared folder.
#include "support/xdg.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tessary {
namespace {

// Sets (or unsets) one variable for a scope and puts the old value back.
class Variable {
 public:
  Variable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~Variable() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Xdg, StateHomeFromTheEnvironmentOrTheAccount) {
  struct Case {
    const char* state;
    const char* home;
    std::optional<std::string> account;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/s", "/h", "/p", "/s"},
      {nullptr, "/h", "/p", "/h/.local/state"},
      {"", "/h", "/p", "/h/.local/state"},
      {"relative/state", "/h", "/p", "/h/.local/state"},  // not absolute: ignored
      {nullptr, nullptr, "/home/ann", "/home/ann/.local/state"},
      {nullptr, "", "/home/ann", "/home/ann/.local/state"},
      {nullptr, "relative", "/home/ann", "/home/ann/.local/state"},
      {"", "", "/home/ann", "/home/ann/.local/state"},
      // Nobody names a home: no state directory at all, never /tmp.
      {nullptr, nullptr, std::nullopt, std::nullopt},
      {nullptr, nullptr, "", std::nullopt},
      {nullptr, nullptr, "relative", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state ? c.state : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    const auto got = xdg::state_home_from(c.state, c.home, c.account);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->string(), *c.expected);
    }
  }
}

TEST(Xdg, WithoutHomeAndXdgVariablesThePasswordDatabaseNamesTheHome) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr) << "the test needs an account in the password database";
  ASSERT_EQ(entry->pw_dir[0], '/');
  EXPECT_EQ(xdg::account_home(), std::string(entry->pw_dir));

  Variable state("XDG_STATE_HOME", nullptr);
  Variable home("HOME", nullptr);
  const auto expected = std::filesystem::path(entry->pw_dir) / ".local" / "state";
  EXPECT_EQ(xdg::state_home(), expected);
  EXPECT_EQ(xdg::app_state_dir(), expected / "tessary");
  EXPECT_FALSE(xdg::state_home()->string().starts_with("/tmp/"));

  Variable set("HOME", "/home/someone");
  EXPECT_EQ(xdg::state_home(), std::filesystem::path("/home/someone/.local/state"));
}

}  // namespace
}  // namespace tessary
