// Permission requests on the fake backend: which are refused, remembered or asked; the prompt;
// the answers' file, damaged ones included.
#include "permissions/permissions.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "permissions/store.h"

namespace tessary {
namespace {

using permissions::Decision;
using permissions::PermissionStore;
using platform::PermissionKind;
using platform::PermissionRequest;

// Follows a permission request from its arrival to the kept answer. decide() weighs the asking
// window, the page's origin and the answers in a PermissionStore; Prompts shows a dialog where an
// answer is needed, which the tests give through the fake dialogs by index. Answers live in memory
// and in a JSON file, so many tests open a second store on the same file, or parse its text, to
// see what another run would find. The last group starts from damaged, oversized or misplaced
// files.
constexpr const char* kSite = "https://chat.example";

class TempDir {
 public:
  // The path comes from the seed and the test's name, so a run that was cut off may have left the
  // same folder behind. It is emptied first, or old answers would be read as new ones. The name is
  // taken from the running test, so a TempDir can be made only inside one.
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("tessary-permissions-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  // Only names the file. Nothing creates it here, so a store opened on it starts with no file at
  // all.
  std::filesystem::path file() const { return path_ / "permissions.json"; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Counts records, not occurrences: a record that holds the text twice adds one.
std::size_t count_containing(test::LogCapture& logs, const std::string& part) {
  std::size_t count = 0;
  for (const auto& record : logs.records())
    if (record.text.find(part) != std::string::npos) ++count;
  return count;
}

// A file that cannot be opened gives an empty string, which parse() refuses, so comparing with an
// empty set of answers also proves that the file exists.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what was there. The temporary stream closes at the end of the statement, so a store
// opened on the next line sees the whole text.
void write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

TEST(PermissionDecision, WhoIsRefusedRememberedOrAsked) {
  TempDir dir;
  PermissionStore store(dir.file());
  // The table below depends on these two answers: camera allowed, location denied, and the
  // microphone never asked about.
  store.remember(kSite, {PermissionKind::Camera}, true);
  store.remember(kSite, {PermissionKind::Geolocation}, false);
  struct Case {
    const char* name;
    PermissionRequest request;
    Decision expected;
  };
  // With several kinds, one denial gives Deny, otherwise one unanswered kind gives Ask, and Allow
  // needs an answer for each. That holds only for the main window on the site's own origin. A
  // pop-up is denied the camera although it was allowed, and another scheme, host or port is
  // denied too. Path and query play no part, as in /chat/1?x=1.
  const std::vector<Case> cases = {
      {"remembered allow", {"main", "https://chat.example/chat/1?x=1", {PermissionKind::Camera}}, Decision::Allow},
      {"remembered deny", {"main", "https://chat.example/chat", {PermissionKind::Geolocation}}, Decision::Deny},
      {"never answered", {"main", "https://chat.example/chat", {PermissionKind::Microphone}}, Decision::Ask},
      {"one kind unanswered", {"main", "https://chat.example/", {PermissionKind::Camera, PermissionKind::Microphone}}, Decision::Ask},
      {"one kind denied wins", {"main", "https://chat.example/", {PermissionKind::Camera, PermissionKind::Geolocation}}, Decision::Deny},
      {"pop-up of the site", {"popup-0", "https://chat.example/chat", {PermissionKind::Microphone}}, Decision::Deny},
      {"pop-up with an answer", {"popup-0", "https://chat.example/chat", {PermissionKind::Camera}}, Decision::Deny},
      {"quick chat panel", {"quick", "https://chat.example/chat", {PermissionKind::ClipboardRead}}, Decision::Deny},
      {"other origin in main", {"main", "https://evil.example/", {PermissionKind::Microphone}}, Decision::Deny},
      {"other port", {"main", "https://chat.example:8443/", {PermissionKind::Camera}}, Decision::Deny},
      {"http of the site's host", {"main", "http://chat.example/", {PermissionKind::Camera}}, Decision::Deny},
      {"built-in page", {"main", "tessary-shell://pages/connect.html", {PermissionKind::Camera}}, Decision::Deny},
      {"no page", {"main", "", {PermissionKind::Camera}}, Decision::Deny},
      {"nothing asked", {"main", "https://chat.example/", {}}, Decision::Deny},
      {"device list after camera allowed", {"main", "https://chat.example/", {PermissionKind::DeviceList}}, Decision::Allow},
  };
  for (const auto& c : cases) EXPECT_EQ(permissions::decide(c.request, kSite, store).decision, c.expected) << c.name;

  // The device list is never asked about: refused until a camera or microphone is allowed.
  PermissionStore fresh(dir.path() / "other.json");
  // With no camera answer in this store the result is Deny and not Ask, unlike an unanswered
  // microphone.
  EXPECT_EQ(permissions::decide({"main", "https://chat.example/", {PermissionKind::DeviceList}}, kSite, fresh).decision,
            Decision::Deny);
}

TEST(PermissionPrompt, NamesTheOriginAndWhatItWants) {
  struct Case {
    std::vector<PermissionKind> kinds;
    const char* sentence;
  };
  // Camera and microphone share one sentence, joined with "and", so a request for both needs one
  // dialog and not two.
  const std::vector<Case> cases = {
      {{PermissionKind::Camera}, "https://chat.example wants to use your camera."},
      {{PermissionKind::Camera, PermissionKind::Microphone}, "https://chat.example wants to use your camera and microphone."},
      {{PermissionKind::Microphone}, "https://chat.example wants to use your microphone."},
      {{PermissionKind::Geolocation}, "https://chat.example wants to know your location."},
      {{PermissionKind::ClipboardRead}, "https://chat.example wants to read your clipboard."},
      {{PermissionKind::ScreenSharing}, "https://chat.example wants to see your screen."},
  };
  for (const auto& c : cases) {
    const auto dialog = permissions::prompt(kSite, c.kinds, "main");
    // Compares the first line only. If the text had no line break, find would return npos and
    // substr the whole text, so the comparison would still work.
    EXPECT_EQ(dialog.text.substr(0, dialog.text.find('\n')), c.sentence);
    // The buttons are optional, and the lines below read through them.
    ASSERT_TRUE(dialog.buttons);
    EXPECT_EQ(dialog.buttons->affirmative, "Allow");
    EXPECT_EQ(dialog.buttons->cancel, "Don't Allow");
    // The answer is kept for good: Return must not give it away.
    EXPECT_TRUE(dialog.buttons->cancel_is_default);
    EXPECT_EQ(dialog.parent_label, "main");
    EXPECT_EQ(dialog.title, "Permission Request");
  }
}

TEST(PermissionPrompts, AsksOnceRemembersAndSharesAnOpenPrompt) {
  // The address set here has a path, while the answers are looked up below under the bare origin
  // in kSite.
  test::EnvOverride site("https://chat.example/chat");
  TempDir dir;
  fake::FakeApp app;
  permissions::Prompts prompts(dir.file());
  // Three states for each request: no value while its callback has not been called, then true or
  // false. That lets the test tell a waiting request from a refused one.
  std::vector<std::optional<bool>> answers(4);
  auto request = [&](std::size_t index, PermissionRequest r) {
    // The callback writes into the vector by reference and may run long after this call, so the
    // vector must outlive the prompts. The index is copied, since each request has its own.
    prompts.on_request(app, std::move(r), [&answers, index](bool allowed) { answers[index] = allowed; });
  };
  // The microphone is named first here, yet the prompt below says camera and microphone. The next
  // request has the other order and another path and still counts as the same one.
  request(0, {"main", "https://chat.example/chat", {PermissionKind::Microphone, PermissionKind::Camera}});
  // The same request while the prompt is open waits for it: still one prompt.
  request(1, {"main", "https://chat.example/call", {PermissionKind::Camera, PermissionKind::Microphone}});
  // Stops here if there is no dialog, since the lines below read the first one.
  ASSERT_EQ(app.fake_dialogs().shown().size(), 1u);
  EXPECT_NE(app.fake_dialogs().shown()[0].text.find("https://chat.example wants to use your camera and microphone"),
            std::string::npos);
  // Over the window that asked, with the safe answer on Return.
  EXPECT_EQ(app.fake_dialogs().shown()[0].parent_label, "main");
  ASSERT_TRUE(app.fake_dialogs().shown()[0].buttons);
  EXPECT_TRUE(app.fake_dialogs().shown()[0].buttons->cancel_is_default);
  // Tests the optional itself: no answer has arrived yet. A refusal already given would hold a
  // value and fail here.
  EXPECT_FALSE(answers[0]);
  // One answer to the single dialog has to complete both waiting callbacks.
  app.fake_dialogs().answer(0, true);
  EXPECT_EQ(answers[0], true);
  EXPECT_EQ(answers[1], true);

  // Remembered, in memory and in the file another run reads.
  request(2, {"main", "https://chat.example/chat", {PermissionKind::Camera}});
  // Asked for alone, although it was granted together with the microphone: answers are kept for
  // each kind and not for the combination.
  EXPECT_EQ(answers[2], true);
  EXPECT_EQ(app.fake_dialogs().shown().size(), 1u);
  // A second store on the same file knows only what was written there, as a new start of the
  // program would.
  PermissionStore next_run(dir.file());
  EXPECT_EQ(next_run.answer(kSite, PermissionKind::Camera), true);
  EXPECT_EQ(next_run.answer(kSite, PermissionKind::Microphone), true);
  EXPECT_EQ(next_run.answer(kSite, PermissionKind::Geolocation), std::nullopt);

  // A pop-up is refused without a prompt, whatever was answered for its origin.
  request(3, {"popup-0", "https://chat.example/chat", {PermissionKind::Camera}});
  // The callback has already run when on_request returns, and the dialog count stays at one.
  EXPECT_EQ(answers[3], false);
  EXPECT_EQ(app.fake_dialogs().shown().size(), 1u);
}

TEST(PermissionPrompts, ARefusalIsRememberedToo) {
  test::EnvOverride site("https://chat.example/chat");
  TempDir dir;
  fake::FakeApp app;
  permissions::Prompts prompts(dir.file());
  std::optional<bool> first, second;
  prompts.on_request(app, {"main", "https://chat.example/", {PermissionKind::Geolocation}}, [&](bool a) { first = a; });
  app.fake_dialogs().answer(0, false);
  // The same request again. It must be answered from memory, so this second callback gets false
  // with no dialog shown.
  prompts.on_request(app, {"main", "https://chat.example/", {PermissionKind::Geolocation}}, [&](bool a) { second = a; });
  EXPECT_EQ(first, false);
  EXPECT_EQ(second, false);
  EXPECT_EQ(app.fake_dialogs().shown().size(), 1u);
}

TEST(PermissionPrompts, ResetForgetsEveryAnswerSoTheSiteIsAskedAgain) {
  test::EnvOverride site("https://chat.example/chat");
  TempDir dir;
  fake::FakeApp app;
  permissions::Prompts prompts(dir.file());
  const PermissionRequest camera{"main", "https://chat.example/", {PermissionKind::Camera}};
  const PermissionRequest location{"main", "https://chat.example/", {PermissionKind::Geolocation}};
  prompts.on_request(app, camera, [](bool) {});
  app.fake_dialogs().answer(0, true);
  prompts.on_request(app, location, [](bool) {});
  app.fake_dialogs().answer(1, false);
  // Makes sure that the answer had reached the file; otherwise the checks after the reset would
  // pass without proving anything.
  ASSERT_EQ(PermissionStore(dir.file()).answer(kSite, PermissionKind::Camera), true);

  // Set up after the answers were given, so that only what the reset logs is counted.
  test::LogCapture logs(log::Target::Root);
  prompts.reset();
  EXPECT_EQ(count_containing(logs, "site permissions reset"), 1u);
  // Gone from memory and from the file another run reads.
  for (const auto kind : {PermissionKind::Camera, PermissionKind::Geolocation}) {
    // Looks at the live store and at a new one on the file, since clearing just one of them would
    // bring the answers back now or at the next start.
    EXPECT_EQ(prompts.store().answer(kSite, kind), std::nullopt);
    EXPECT_EQ(PermissionStore(dir.file()).answer(kSite, kind), std::nullopt);
  }
  // The file remains as a valid one with no answers. An absent or empty file would parse to
  // nothing at all, which is not equal to an empty set.
  EXPECT_EQ(permissions::parse(read(dir.file())), permissions::Remembered{});
  // Both are asked about again, each with a prompt of its own.
  std::optional<bool> answered;
  prompts.on_request(app, camera, [&](bool allowed) { answered = allowed; });
  // The fake keeps answered dialogs in its list: two from before the reset and this new one make
  // three.
  EXPECT_EQ(app.fake_dialogs().shown().size(), 3u);
  EXPECT_EQ(answered, std::nullopt);
  prompts.on_request(app, location, [](bool) {});
  EXPECT_EQ(app.fake_dialogs().shown().size(), 4u);
}

TEST(PermissionFile, ResetReplacesADamagedFile) {
  TempDir dir;
  write(dir.file(), "{not json");
  PermissionStore store(dir.file());
  // The store could read no answers from the damaged text, so it has nothing in memory to forget.
  // The file must be written all the same, or the damage would remain.
  store.forget_all();
  EXPECT_EQ(permissions::parse(read(dir.file())), permissions::Remembered{});
}

TEST(PermissionFile, OneAnswerIsForgottenAndTheRestKept) {
  TempDir dir;
  const std::string site = "https://chat.example";
  const std::string other = "https://other.example";
  {
    PermissionStore store(dir.file());
    store.remember(site, {PermissionKind::Camera, PermissionKind::Microphone}, true);
    store.remember(other, {PermissionKind::Camera}, false);
    store.forget(site, PermissionKind::Camera);
    // Nothing kept for these: nothing changes.
    store.forget(site, PermissionKind::Camera);
    store.forget("https://never.example", PermissionKind::Camera);
    // This was the other origin's only answer. The origin's own entry has to go with it: the
    // expected map below has no such key, and one left with no kinds would make the maps differ.
    store.forget(other, PermissionKind::Camera);
  }
  // What the file now says, read afresh: the site's camera and the other origin are gone.
  PermissionStore again(dir.file());
  // The microphone was granted in the same call as the camera and has to survive the camera's
  // removal.
  const permissions::Remembered expected = {{site, {{PermissionKind::Microphone, true}}}};
  EXPECT_EQ(again.all(), expected);
  EXPECT_EQ(again.answer(site, PermissionKind::Camera), std::nullopt);
  EXPECT_EQ(again.answer(site, PermissionKind::Microphone), true);
}

TEST(PermissionFile, RoundTripAndDamagedFiles) {
  // Covers both answers, allowed and denied, and an origin with a port, which must come back
  // unchanged.
  const permissions::Remembered kept = {
      {"https://chat.example", {{PermissionKind::Camera, true}, {PermissionKind::Geolocation, false}}},
      {"http://127.0.0.1:8787", {{PermissionKind::ClipboardRead, true}, {PermissionKind::ScreenSharing, false}}}};
  EXPECT_EQ(permissions::parse(permissions::serialize(kept)), kept);

  struct Case {
    const char* name;
    const char* text;
    std::optional<permissions::Remembered> expected;  // nothing: the whole file is refused
  };
  const permissions::Remembered camera = {{"https://chat.example", {{PermissionKind::Camera, true}}}};
  // A wrong outer form, such as a version other than the number 1, refuses the whole file; a bad
  // entry inside a good form is dropped alone. In the last row just the camera has a known kind
  // with "allow" or "deny" as text. Keys that are not origins in their normal spelling are dropped
  // as well: the capital-letter one says deny, and would overturn the camera's allow if it were
  // normalised.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"not JSON", "{\"version\":1,", std::nullopt},
      {"an array", "[1,2]", std::nullopt},
      {"no version", R"({"origins":{}})", std::nullopt},
      {"a later version", R"({"version":2,"origins":{}})", std::nullopt},
      {"version as text", R"({"version":"1","origins":{}})", std::nullopt},
      {"origins not an object", R"({"version":1,"origins":[]})", std::nullopt},
      {"nothing kept", R"({"version":1,"origins":{}})", permissions::Remembered{}},
      {"junk beside a good entry",
       R"({"version":1,"origins":{"https://chat.example":{"camera":"allow","teleport":"allow","microphone":"maybe","geolocation":true},
          "https://chat.example/path":{"camera":"allow"},"not a url":{"camera":"allow"},"HTTPS://CHAT.EXAMPLE":{"camera":"deny"},
          "data:text/plain,x":{"camera":"allow"},"https://other.example":"allow"}})",
       camera},
  };
  for (const auto& c : cases) {
    // No value and an empty set are different results: the first means refused, the second a valid
    // file with nothing kept.
    const auto parsed = permissions::parse(c.text);
    if (!c.expected)
      EXPECT_FALSE(parsed) << c.name;
    else
      EXPECT_EQ(parsed, *c.expected) << c.name;
  }
}

TEST(PermissionFile, ADamagedFileIsIgnoredWithAWarningAndReplacedAtTheNextAnswer) {
  TempDir dir;
  // The text breaks off in the middle of a value, as a write that was interrupted might leave it.
  write(dir.file(), "{\"version\":1,\"origins\":{\"https://chat.example\":{\"camera\":\"al");
  // Set up before the store, so that a warning given while the store opens is caught too.
  test::LogCapture logs(log::Target::Root);
  PermissionStore store(dir.file());
  EXPECT_EQ(store.answer(kSite, PermissionKind::Camera), std::nullopt);
  EXPECT_EQ(count_containing(logs, "ignoring the permission answers in"), 1u);
  store.remember(kSite, {PermissionKind::Microphone}, true);
  // Only the new answer is there: nothing is rescued from the damaged text, not even the camera
  // entry it began.
  EXPECT_EQ(permissions::parse(read(dir.file())),
            (permissions::Remembered{{kSite, {{PermissionKind::Microphone, true}}}}));
  // No temporary is left beside the file, whatever its name.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // Compares the whole listing of the folder, so a leftover under any name fails.
  EXPECT_EQ(names, std::vector<std::string>{"permissions.json"});
}

// Links planted beside the file at the names a writer might use for its temporary are never
// written through: the file they point to stays as it was.
TEST(PermissionFile, PlantedLinksBesideTheFileAreNotFollowed) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "elsewhere");
  // Kept in a folder of its own, away from the names planted beside the answers' file.
  const auto victim = dir.path() / "elsewhere" / "victim";
  write(victim, "someone else's file\n");
  for (const char* name : {"permissions.json.new", "permissions.json.tmp", ".permissions.json.new"})
    std::filesystem::create_symlink(victim, dir.path() / name);
  PermissionStore store(dir.file());
  store.remember(kSite, {PermissionKind::Camera}, true);
  EXPECT_EQ(read(victim), "someone else's file\n");
  // The answers must end up in a file of their own. A link moved into place as permissions.json
  // would send later reads and writes to the other file.
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file()));
  EXPECT_EQ(permissions::parse(read(dir.file())),
            (permissions::Remembered{{kSite, {{PermissionKind::Camera, true}}}}));
}

TEST(PermissionFile, WhatIsNotARegularFileIsNeverRead) {
  TempDir dir;
  // Something does exist at the path, so this is not the plain case of no file yet: it calls for a
  // warning and no answer.
  std::filesystem::create_directories(dir.file());  // a directory where the file should be
  test::LogCapture logs(log::Target::Root);
  PermissionStore store(dir.file());
  EXPECT_EQ(store.answer(kSite, PermissionKind::Camera), std::nullopt);
  EXPECT_EQ(count_containing(logs, "not a regular file"), 1u);

  TempDir big;
  // Valid JSON followed by enough spaces to pass the limit by the length of the JSON itself.
  // Trailing spaces are allowed in JSON, so the size is the only ground for refusing it.
  write(big.file(), R"({"version":1,"origins":{}})" + std::string(permissions::kMaxFileBytes, ' '));
  PermissionStore large(big.file());
  EXPECT_EQ(large.answer(kSite, PermissionKind::Camera), std::nullopt);
  // The same capture serves both stores; the two messages differ, so each is counted on its own.
  EXPECT_EQ(count_containing(logs, "larger than"), 1u);
}

}  // namespace
}  // namespace tessary
