// The settings file: what its text gives, what is ignored (and said once), and that what is
// written reads back the same, unknown members included; the file checks themselves are
// platform/small_file's, shared with the window state and the permission answers.
#include "settings/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/test_helpers.h"
#include "platform/small_file.h"
#include "support/log.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads, checks and writes the settings, first as text and then as a file on disk. The text tests
// go through settings::parse, which gives settings with a list of problems or an Invalid error,
// and then through settings::serialise and parse again. The file tests use settings::save and
// settings::load, which falls back to the defaults when the file cannot be taken. TempDir gives
// each file test a directory of its own, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs a mutable string that outlives the
    // call.
    std::string pattern = (fs::temp_directory_path() / "tessary-settings-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  // The constructor does not make the tessary directory, so a test can start from a missing file,
  // or from a save that has to create the parent.
  fs::path file() const { return path_ / "tessary" / "settings.json"; }
  void write(const std::string& text) const {
    fs::create_directories(file().parent_path());
    // The stream is a temporary, closed and flushed at the end of the statement, so a load that
    // follows sees the whole text. Binary mode writes the bytes as given.
    std::ofstream(file(), std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

struct TextCase {
  const char* name;
  std::string text;
  bool taken;                             // a JSON object
  std::optional<std::string> shortcut;    // what the setting is then
  std::vector<std::string> problems;
};

TEST(Settings, EachTextGivesItsSettingsOrIsRefused) {
  // An absent shortcut gives nullopt and an empty string stays an empty string; the two must not
  // be merged. A value of the wrong type gives nullopt and one problem while the parse succeeds,
  // but text that is not a JSON object is refused outright.
  const std::vector<TextCase> cases = {
      {"empty object", "{}", true, std::nullopt, {}},
      {"a key", R"({"shortcut":"<Control><Alt>k"})", true, "<Control><Alt>k", {}},
      {"none", R"({"shortcut":""})", true, "", {}},
      {"unknown members kept aside", R"({"theme":"dark","shortcut":"<Super>space"})", true, "<Super>space", {}},
      {"a number", R"({"shortcut":5})", true, std::nullopt, {"\"shortcut\" is not a string"}},
      {"null", R"({"shortcut":null})", true, std::nullopt, {"\"shortcut\" is not a string"}},
      {"a list", R"({"shortcut":["<Alt>space"]})", true, std::nullopt, {"\"shortcut\" is not a string"}},
      {"damaged", R"({"shortcut":"<Alt>space")", false, std::nullopt, {}},
      {"not JSON", "shortcut = <Alt>space", false, std::nullopt, {}},
      {"an array", R"(["<Alt>space"])", false, std::nullopt, {}},
      {"a string", R"("<Alt>space")", false, std::nullopt, {}},
      {"nothing", "", false, std::nullopt, {}},
      {"ill-formed UTF-8", "{\"shortcut\":\"\xff\"}", false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = settings::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.taken);
    if (!parsed) {
      EXPECT_EQ(parsed.error().kind, platform::ErrorKind::Invalid);
      continue;
    }
    EXPECT_EQ(parsed->settings.shortcut, c.shortcut);
    EXPECT_EQ(parsed->problems, c.problems);
  }
}

TEST(Settings, WhatIsWrittenReadsBackTheSameAndKeepsWhatThisVersionDoesNotKnow) {
  const std::vector<std::string> texts = {
      "{}",
      R"({"shortcut":""})",
      R"({"shortcut":"<Alt>space","later":{"a":[1,2.5,"x"]},"flag":true})",
      // A mistyped setting is kept as written, not replaced by the default.
      R"({"shortcut":7})",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto first = settings::parse(text);
    ASSERT_TRUE(first.has_value());
    auto again = settings::parse(settings::serialise(first->settings));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->settings, first->settings);
    // Compared as JSON values, so member order and spacing do not count. Checking against the
    // input text also shows that {} gains no default members and that the mistyped 7 is still
    // there.
    EXPECT_EQ(nlohmann::json::parse(settings::serialise(first->settings)), nlohmann::json::parse(text));
  }
}

TEST(Settings, TheFirstCloseIsRememberedAsABoolean) {
  struct Case {
    std::string text;
    bool explained;
    std::vector<std::string> problems;
  };
  // A number is no boolean: 1 leaves the flag false and is reported, just like "yes".
  const std::vector<Case> cases = {
      {"{}", false, {}},
      {R"({"first_close_explained":true})", true, {}},
      {R"({"first_close_explained":false})", false, {}},
      {R"({"first_close_explained":"yes"})", false, {"\"first_close_explained\" is not true or false"}},
      {R"({"first_close_explained":1})", false, {"\"first_close_explained\" is not true or false"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = settings::parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->settings.first_close_explained, c.explained);
    EXPECT_EQ(parsed->problems, c.problems);
    auto again = settings::parse(settings::serialise(parsed->settings));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->settings, parsed->settings);
  }
}

TEST(Settings, ThePreferencesWindowsSettingsAreReadCheckedAndWrittenBack) {
  struct Case {
    std::string text;
    bool banners;
    bool close_quits;
    std::optional<double> zoom;
    std::vector<std::string> problems;
  };
  // With nothing set, banners are on, closing does not quit and the zoom is nullopt. Both ends of
  // the zoom range are allowed, and the integer 3 reads as 3.0; 0.1 is reported and dropped, not
  // raised to 0.5. An unknown on_close leaves the default.
  const std::vector<Case> cases = {
      {"{}", true, false, std::nullopt, {}},
      {R"({"banners":false,"on_close":"quit","default_zoom":1.25})", false, true, 1.25, {}},
      {R"({"on_close":"hide","default_zoom":0.5})", true, false, 0.5, {}},
      {R"({"default_zoom":3})", true, false, 3.0, {}},
      {R"({"banners":"no"})", true, false, std::nullopt, {"\"banners\" is not true or false"}},
      {R"({"on_close":"exit"})", true, false, std::nullopt, {"\"on_close\" is not \"hide\" or \"quit\""}},
      {R"({"on_close":true})", true, false, std::nullopt, {"\"on_close\" is not \"hide\" or \"quit\""}},
      {R"({"default_zoom":0.1})", true, false, std::nullopt, {"\"default_zoom\" is not a number from 0.5 to 3"}},
      {R"({"default_zoom":"2"})", true, false, std::nullopt, {"\"default_zoom\" is not a number from 0.5 to 3"}},
      {R"({"default_zoom":null})", true, false, std::nullopt, {"\"default_zoom\" is not a number from 0.5 to 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = settings::parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->settings.banners, c.banners);
    EXPECT_EQ(parsed->settings.close_quits, c.close_quits);
    EXPECT_EQ(parsed->settings.default_zoom, c.zoom);
    EXPECT_EQ(parsed->problems, c.problems);
    auto again = settings::parse(settings::serialise(parsed->settings));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->settings, parsed->settings);
  }
}

TEST(Settings, SpellingLanguagesAreAListOfDictionaryNames) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> languages;
    bool problem;
  };
  // nullopt means the member is absent or was rejected; an empty list is a choice of its own and
  // is kept. One bad entry rejects the whole list, so ["en_US",5] does not give just en_US. An
  // empty name or one that looks like a path is refused too.
  const std::vector<Case> cases = {
      {"{}", std::nullopt, false},
      {R"({"spelling_languages":[]})", std::vector<std::string>{}, false},
      {R"({"spelling_languages":["en_US","de_DE_frami","sr@latin"]})",
       std::vector<std::string>{"en_US", "de_DE_frami", "sr@latin"}, false},
      {R"({"spelling_languages":"en_US"})", std::nullopt, true},
      {R"({"spelling_languages":["en_US",5]})", std::nullopt, true},
      {R"({"spelling_languages":["../../etc/passwd"]})", std::nullopt, true},
      {R"({"spelling_languages":[""]})", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = settings::parse(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->settings.spelling_languages, c.languages);
    EXPECT_EQ(parsed->problems.size(), c.problem ? 1u : 0u);
    auto again = settings::parse(settings::serialise(parsed->settings));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->settings, parsed->settings);
  }
}

TEST(SettingsFile, AMissingFileIsTheDefaultsWithoutAWord) {
  TempDir dir;
  // Capture starts before the loads so that a record from either would show. The second load
  // passes an empty path, which counts as a missing file.
  test::LogCapture logs(log::Target::Root);
  EXPECT_EQ(settings::load(dir.file()), settings::Settings{});
  EXPECT_EQ(settings::load({}), settings::Settings{});
  EXPECT_THAT(logs.records(), IsEmpty());
}

TEST(SettingsFile, WhatCannotBeTakenIsIgnoredWithOneWarning) {
  struct Case {
    const char* name;
    // Puts the bad file in place, and makes the parent directory itself where it does not go
    // through write.
    std::function<void(const TempDir&)> plant;
    const char* said;
  };
  // The oversized text is well-formed JSON with a good shortcut, and its padding alone is
  // kMaxFileBytes long, so size is the only ground for refusing it.
  const std::vector<Case> cases = {
      {"damaged", [](const TempDir& d) { d.write(R"({"shortcut":)"); }, "it is not JSON"},
      {"oversized",
       [](const TempDir& d) { d.write(R"({"shortcut":"<Alt>k","x":")" + std::string(settings::kMaxFileBytes, 'a') + "\"}"); },
       "it is larger than 65536 bytes"},
      {"a directory", [](const TempDir& d) { fs::create_directories(d.file()); }, "it is not a regular file"},
      {"a FIFO",
       [](const TempDir& d) {
         fs::create_directories(d.file().parent_path());
         // Opening a FIFO for reading normally blocks until a writer comes, so load has to
         // recognise it without waiting. A failed ASSERT here leaves only the lambda, not the
         // test.
         ASSERT_EQ(::mkfifo(d.file().c_str(), 0600), 0);
       },
       "it is not a regular file"},
      {"a link to a good file",
       [](const TempDir& d) {
         fs::create_directories(d.file().parent_path());
         std::ofstream(d.file().parent_path() / "elsewhere.json") << R"({"shortcut":"<Alt>k"})";
         // The target holds a valid shortcut, so following the link would show up as settings that
         // differ from the defaults.
         fs::create_symlink(d.file().parent_path() / "elsewhere.json", d.file());
       },
       "it is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.plant(dir);
    // Made after the planting, so that the records checked are load's own; ElementsAre then
    // requires exactly one.
    test::LogCapture logs(log::Target::Root);
    EXPECT_EQ(settings::load(dir.file()), settings::Settings{});
    EXPECT_THAT(logs.records(),
                ElementsAre(test::Record{spdlog::level::warn, "tessary_desktop_lib",
                                         "ignoring the settings in " + dir.file().string() + ": " + c.said}));
  }
}

TEST(SettingsFile, AMistypedSettingAloneIsIgnoredAndTheRestTaken) {
  TempDir dir;
  dir.write(R"({"shortcut":true,"later":1})");
  test::LogCapture logs(log::Target::Root);
  const auto loaded = settings::load(dir.file());
  EXPECT_EQ(loaded.shortcut, std::nullopt);
  EXPECT_EQ(loaded.others.count("later"), 1u);
  EXPECT_THAT(logs.records(),
              ElementsAre(test::Record{spdlog::level::warn, "tessary_desktop_lib",
                                       "ignoring a setting in " + dir.file().string() + ": \"shortcut\" is not a string"}));
}

TEST(SettingsFile, SavedAtomicallyAndReadBack) {
  TempDir dir;
  settings::Settings mine{.shortcut = "<Control><Alt>space", .others = {{"later", "[1,2]"}}};
  // Nothing has made the directory yet, so save has to create the parent as well.
  ASSERT_TRUE(settings::save(dir.file(), mine).has_value());
  EXPECT_EQ(settings::load(dir.file()), mine);
  // Over a link planted at the name: the link is replaced, its target untouched.
  const auto elsewhere = dir.file().parent_path() / "elsewhere";
  std::ofstream(elsewhere) << "theirs";
  // create_symlink fails if the name exists, so the saved file goes first.
  fs::remove(dir.file());
  fs::create_symlink(elsewhere, dir.file());
  ASSERT_TRUE(settings::save(dir.file(), mine).has_value());
  // is_symlink looks at the name itself without following it. A save written through the link
  // would fail here, and the next check would find the target's text overwritten.
  EXPECT_FALSE(fs::is_symlink(dir.file()));
  EXPECT_EQ(*platform::read_small_file(elsewhere, 100), std::optional<std::string>("theirs"));
  EXPECT_EQ(settings::load(dir.file()), mine);
}

}  // namespace
}  // namespace tessary
