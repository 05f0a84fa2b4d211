// Downloads on the fake backend against a real temporary folder: safe names, numbered names for
// taken ones, the partial file that holds a name, and the banners with their click.
#include "downloads/downloads.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake/fake_app.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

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

}  // namespace
}  // namespace tessary
