// Downloads on the fake backend against a real temporary folder: safe names, numbered names for
// taken ones, the partial file that holds a name, the banners with their click, the sources that
// may download, the progress on the launcher icon and cancelling from the "Downloading…" banner.
#include "downloads/downloads.h"

#include <filesystem>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "downloads/running.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bar = std::optional<double>;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "tessary-downloads-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  void put(const std::string& name, const std::string& text = "x") const { std::ofstream(path_ / name) << text; }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  fs::path path_;
};

TEST(Downloads, SafeFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"report.txt", "report.txt"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"..", "download"},
      {"", "download"},
      {".bashrc", "bashrc"},  // hidden files would not show in the folder
      {"a\nb\x01.txt", "ab.txt"},
      {"name. . ", "name"},
      {"dir/", "download"},
  };
  for (const auto& [suggested, safe] : cases) EXPECT_EQ(downloads::safe_file_name(suggested), safe) << suggested;
  // Long names keep their extension and stay whole UTF-8.
  const std::string long_name = std::string(150, 'a') + std::string(60, '\xc3') + ".pdf";
  std::string umlauts;
  for (int i = 0; i < 120; ++i) umlauts += "\xc3\xa4";
  const auto cut = downloads::safe_file_name(umlauts + ".pdf");
  EXPECT_LE(cut.size(), 200u);
  EXPECT_TRUE(cut.ends_with(".pdf"));
  EXPECT_EQ((cut.size() - 4) % 2, 0u);  // no half character
}

TEST(Downloads, NumberedNames) {
  EXPECT_EQ(downloads::numbered_name("report.txt", 1), "report (1).txt");
  EXPECT_EQ(downloads::numbered_name("archive", 2), "archive (2)");
  EXPECT_EQ(downloads::numbered_name("a.tar.gz", 3), "a.tar (3).gz");
  EXPECT_EQ(downloads::numbered_name(".profile", 1), ".profile (1)");
}

TEST(Downloads, ReserveNeverTakesAnExistingOrReservedName) {
  Folder folder;
  folder.put("report.txt", "mine");
  auto first = downloads::reserve(folder.path(), "report.txt");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->filename(), "report (1).txt.part");
  // The partial file holds "report (1).txt" while it downloads.
  auto second = downloads::reserve(folder.path(), "report.txt");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "report (2).txt.part");
  EXPECT_EQ(folder.read("report.txt"), "mine");
  // A folder that does not exist yet is made.
  auto nested = downloads::reserve(folder.path() / "new", "a.txt");
  ASSERT_TRUE(nested);
  EXPECT_TRUE(fs::exists(*nested));
}

TEST(Downloads, CompleteNamesTheFileAndNeverReplacesOne) {
  Folder folder;
  auto partial = downloads::reserve(folder.path(), "notes.txt");
  ASSERT_TRUE(partial);
  std::ofstream(*partial) << "downloaded";
  // Someone saved a file of that name meanwhile: it stays, the download takes the next name.
  folder.put("notes.txt", "theirs");
  auto done = downloads::complete(*partial);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->filename(), "notes (1).txt");
  EXPECT_EQ(folder.read("notes.txt"), "theirs");
  EXPECT_EQ(folder.read("notes (1).txt"), "downloaded");
  EXPECT_FALSE(fs::exists(*partial));
  EXPECT_FALSE(downloads::complete(folder.path() / "notes.txt"));  // not a partial file
}

TEST(Downloads, FinishedAndFailedBannersShowTheFile) {
  Folder folder;
  fake::FakeApp app;
  app.fake_downloads().set_directory(folder.path().string());
  ASSERT_TRUE(downloads::listen(app));
  auto handlers = app.fake_downloads().handlers();
  auto file = handlers.destination("../photo.png");
  ASSERT_TRUE(file);
  EXPECT_EQ(fs::path(*file).filename(), "photo.png.part");
  std::ofstream(*file) << "png";
  handlers.finished(*file, std::nullopt);
  EXPECT_EQ(folder.read("photo.png"), "png");
  EXPECT_FALSE(fs::exists(*file));

  auto failing = handlers.destination("photo.png");
  ASSERT_TRUE(failing);
  EXPECT_EQ(fs::path(*failing).filename(), "photo (1).png.part");
  handlers.finished(*failing, std::string("connection reset"));
  EXPECT_FALSE(fs::exists(*failing));  // nothing half-written stays behind

  auto banners = app.fake_notifications().banners();
  ASSERT_EQ(banners.size(), 2u);
  EXPECT_EQ(banners[0].title, "Download finished");
  EXPECT_EQ(banners[0].body, "photo.png");
  EXPECT_EQ(banners[1].title, "Download failed");
  EXPECT_EQ(banners[1].body, "photo (1).png");
  // Each banner's click is its own: it shows its file, and the inbox's listener never sees it.
  ASSERT_TRUE(banners[0].on_action);
  banners[0].on_action(platform::BannerAction{.action = "default"});
  EXPECT_THAT(app.fake_downloads().shown(), ElementsAre((folder.path() / "photo.png").string()));
}

TEST(Downloads, NoFolderRefusesTheDownload) {
  fake::FakeApp app;
  app.fake_downloads().set_directory("/proc/not-a-folder");
  ASSERT_TRUE(downloads::listen(app));
  EXPECT_FALSE(app.fake_downloads().handlers().destination("a.txt"));
}

TEST(Downloads, OnlyTheWebsAndThePagesOwnSourcesDownload) {
  fake::FakeApp app;
  ASSERT_TRUE(downloads::listen(app));
  const auto allow = app.fake_downloads().handlers().allow;
  ASSERT_TRUE(allow);
  test::LogCapture log(log::Target::Downloads);
  for (const std::string source : {"https://tessary.example/files/a.pdf", "http://127.0.0.1:8080/file/x",
                                   "data:text/plain,hi", "blob:https://tessary.example/77aa"})
    EXPECT_TRUE(allow(source)) << source;
  EXPECT_THAT(log.records(), IsEmpty());
  for (const std::string source : {"file:///etc/passwd", "file:///dev/zero", "ftp://files.example/a",
                                   "tessary-shell://app/index.html", "about:blank", ""})
    EXPECT_FALSE(allow(source)) << source;
  // One warning each, naming the scheme and nothing more of the address.
  const auto records = log.records();
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].text, "download refused: a file source; only http, https, data and blob sources download");
  EXPECT_EQ(records[5].text, "download refused: a no URL source; only http, https, data and blob sources download");
}

TEST(Downloads, ListeningSavesAttachmentsInsteadOfShowingThem) {
  fake::FakeApp app;
  ASSERT_TRUE(downloads::listen(app));
  const auto saves = app.fake_downloads().handlers().saves_response;
  ASSERT_TRUE(saves);
  EXPECT_TRUE(saves({.disposition = "attachment"}));
  EXPECT_FALSE(saves({.disposition = "inline"}));
  EXPECT_FALSE(saves({}));
}

TEST(Downloads, RunningBarFollowsTheDownloadsInWholePercents) {
  downloads::Running running;
  using Change = downloads::BarChange;
  EXPECT_EQ(running.begin("a"), Change(Bar(0.0)));           // the bar appears, empty
  EXPECT_EQ(running.progress("a", 0.004).bar, Change());     // still 0 %
  EXPECT_EQ(running.progress("a", 0.25).bar, Change(Bar(0.25)));
  EXPECT_EQ(running.progress("a", 0.2549).bar, Change());
  EXPECT_EQ(running.progress("a", 0.25).bar, Change());
  EXPECT_EQ(running.begin("b"), Change(Bar(0.125)));         // two downloads: their mean
  EXPECT_EQ(running.progress("nobody", 0.9).bar, Change());  // not a running download
  EXPECT_EQ(running.progress("b", -3).bar, Change());        // clamped to 0: unchanged
  EXPECT_EQ(running.progress("b", std::nan("")).bar, Change());
  EXPECT_EQ(running.progress("b", 7).bar, Change(Bar(0.625)));  // clamped to 1
  EXPECT_EQ(running.end("b").bar, Change(Bar(0.25)));
  EXPECT_EQ(running.end("a").bar, Change(Bar()));  // nothing runs: the bar hides
  EXPECT_EQ(running.end("a").bar, Change());       // and says so once
  EXPECT_EQ(running.count(), 0u);
}

TEST(Downloads, RunningAnnouncesOnceAndCancelsOnlyWhatRuns) {
  downloads::Running running;
  running.begin("a");
  EXPECT_TRUE(running.progress("a", 0.1).announce);
  EXPECT_FALSE(running.progress("a", 0.2).announce);
  running.begin("whole");
  EXPECT_FALSE(running.progress("whole", 1.0).announce);  // complete at its first report: no banner
  EXPECT_FALSE(running.end("whole").cancelled);

  EXPECT_TRUE(running.cancel("a"));
  EXPECT_FALSE(running.cancel("a"));  // asked already
  running.keep("a");                  // the stop failed: it may be asked again
  EXPECT_TRUE(running.cancel("a"));
  EXPECT_TRUE(running.end("a").cancelled);
  EXPECT_FALSE(running.cancel("a"));  // ended
}

std::vector<std::string> texts_of(const std::vector<test::Record>& records) {
  std::vector<std::string> texts;
  for (const auto& record : records) texts.push_back(record.text);
  return texts;
}

// A folder, the fake backend and the downloads' handlers, to play downloads through.
struct Playing {
  Folder folder;
  fake::FakeApp app;
  platform::DownloadHandlers handlers;
  Playing() {
    app.fake_downloads().set_directory(folder.path().string());
    EXPECT_TRUE(downloads::listen(app));
    handlers = app.fake_downloads().handlers();
  }
  std::string start(const std::string& name) {
    auto file = handlers.destination(name);
    EXPECT_TRUE(file) << name;
    return file.value_or("");
  }
};

TEST(Downloads, ARunningDownloadShowsItsProgressAndCanBeCancelled) {
  Playing play;
  test::LogCapture log(log::Target::Downloads);
  const std::string file = play.start("big.iso");
  std::ofstream(file) << "half of it";
  play.handlers.progress(file, 0.5);
  play.handlers.progress(file, 0.505);  // the same whole percent: the bar does not move

  // One "Downloading…" banner with a Cancel button, which a later banner of this download replaces.
  auto banners = play.app.fake_notifications().banners();
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].title, "Downloading…");
  EXPECT_EQ(banners[0].body, "big.iso");
  EXPECT_THAT(banners[0].buttons, ElementsAre(platform::BannerButton{"cancel", "Cancel"}));
  EXPECT_EQ(banners[0].replaces_tag, file);

  // Its click shows the partial file; its Cancel stops the download in the backend.
  banners[0].on_action({.action = "default"});
  EXPECT_THAT(play.app.fake_downloads().shown(), ElementsAre(file));
  banners[0].on_action({.action = downloads::kCancelAction});
  banners[0].on_action({.action = downloads::kCancelAction});  // a second click: asked once
  EXPECT_THAT(play.app.fake_downloads().cancelled(), ElementsAre(file));
  EXPECT_TRUE(fs::exists(file));  // until the backend reports the end

  play.handlers.finished(file, std::string("Download was cancelled by the user"));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::is_empty(play.folder.path()));
  EXPECT_EQ(play.app.fake_notifications().banners().size(), 1u);  // no "failed" banner for the user's own stop
  EXPECT_THAT(play.app.fake_badge().progress(), ElementsAre(Bar(0.0), Bar(0.5), Bar()));
  EXPECT_THAT(texts_of(log.records()),
              ElementsAre("download started: big.iso.part", "show download in folder: big.iso.part",
                          "download cancel requested: big.iso", "download cancelled: big.iso"));
}

TEST(Downloads, FinishedOrFailedDownloadsReplaceTheirRunningBanner) {
  Playing play;
  const std::string done = play.start("a.txt");
  const std::string broken = play.start("b.txt");
  play.handlers.progress(done, 0.1);
  play.handlers.progress(broken, 0.1);
  std::ofstream(done) << "a";
  play.handlers.finished(done, std::nullopt);
  play.handlers.finished(broken, std::string("connection reset"));
  const auto banners = play.app.fake_notifications().banners();
  ASSERT_EQ(banners.size(), 4u);
  EXPECT_EQ(banners[2].title, "Download finished");
  EXPECT_EQ(banners[2].replaces_tag, done);
  EXPECT_THAT(banners[2].buttons, IsEmpty());
  EXPECT_EQ(banners[3].title, "Download failed");
  EXPECT_EQ(banners[3].replaces_tag, broken);
  // A Cancel on a banner whose download ended does nothing.
  banners[0].on_action({.action = downloads::kCancelAction});
  EXPECT_THAT(play.app.fake_downloads().cancelled(), IsEmpty());
  EXPECT_EQ(play.folder.read("a.txt"), "a");
  EXPECT_EQ(play.app.fake_badge().progress().back(), Bar());
}

TEST(Downloads, AStopThatCameTooLateKeepsTheWholeFile) {
  Playing play;
  const std::string file = play.start("late.txt");
  play.handlers.progress(file, 0.9);
  play.app.fake_notifications().banners()[0].on_action({.action = downloads::kCancelAction});
  std::ofstream(file) << "all of it";
  play.handlers.finished(file, std::nullopt);  // every byte had arrived
  EXPECT_EQ(play.folder.read("late.txt"), "all of it");
  EXPECT_EQ(play.app.fake_notifications().banners().back().title, "Download finished");
}

}  // namespace
}  // namespace tessary
