#include "downloads/downloads.h"

#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "downloads/running.h"
#include "page/download_source.h"
#include "page/response.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "support/i18n.h"

namespace tessary::downloads {
namespace {

namespace fs = std::filesystem;

// Most file systems take 255 bytes; the partial suffix and a number must still fit.
constexpr std::size_t kMaxNameBytes = 200;
// Past this many taken names something else is wrong (a folder we cannot write to).
constexpr int kMaxNumber = 9999;

log::Logger& logger() { return log::get(log::Target::Downloads); }

// The extension's start ("report.txt" -> 6), or npos for none; a leading dot is part of the name.
std::size_t extension_at(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string::npos : dot;
}

// Cuts `text` to at most `bytes` without splitting a UTF-8 sequence.
std::string cut_utf8(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

bool try_create(const fs::path& file) {
  std::ofstream out(file, std::ios::out | std::ios::binary | std::ios::noreplace);
  return out.is_open();
}

// A name is free when neither it nor its partial file exists.
bool free_name(const fs::path& folder, const std::string& name) {
  std::error_code error;
  return !fs::exists(fs::symlink_status(folder / name, error)) &&
         !fs::exists(fs::symlink_status(folder / (name + kPartialSuffix), error));
}

// The name a partial file stands for: "report.txt.part" -> "report.txt".
fs::path final_path_of(const fs::path& partial) {
  std::string name = partial.filename().string();
  if (name.ends_with(kPartialSuffix)) name.resize(name.size() - std::string_view(kPartialSuffix).size());
  return partial.parent_path() / name;
}

void show_in_folder(platform::App& app, const fs::path& file) {
  // The file manager may take a while to answer over the bus.
  app.pool().spawn([&app, file] {
    logger().info("show download in folder: {}", file.filename().string());
    if (auto shown = app.downloads().show_in_folder(file.string()); !shown)
      logger().warn("could not show the download: {}", shown.error().message);
  });
}

// A banner about the download writing to `partial`; it takes the place of the download's
// earlier banner (the "Downloading…" one).
platform::Banner banner(const std::string& title, const fs::path& partial, const fs::path& file, platform::App& app) {
  return platform::Banner{
      .title = title,
      .body = file.filename().string(),
      .on_action = [&app, file](const platform::BannerAction&) { show_in_folder(app, file); },
      .replaces_tag = partial.string(),
  };
}

// Banners leave one after the other, in the order posted, so a download's "finished" never
// reaches the server before its "Downloading…" (which would then take its place). Off the UI
// thread: the notification server may be slow to answer.
class BannerQueue : public std::enable_shared_from_this<BannerQueue> {
 public:
  explicit BannerQueue(platform::App& app) : app_(app) {}

  void post(platform::Banner note) {
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(note));
      if (posting_) return;
      posting_ = true;
    }
    app_.pool().spawn([self = shared_from_this()] { self->drain(); });
  }

 private:
  void drain() {
    for (;;) {
      platform::Banner note;
      {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
          posting_ = false;
          return;
        }
        note = std::move(waiting_.front());
        waiting_.pop_front();
      }
      if (auto shown = app_.notifications().show(note); !shown)
        logger().warn("could not post the download banner: {}", shown.error().message);
    }
  }

  platform::App& app_;
  std::mutex mutex_;
  std::deque<platform::Banner> waiting_;
  bool posting_ = false;
};

// What the handlers share: the downloads under way and the banners' queue.
struct Session {
  explicit Session(platform::App& a) : app(a), banners(std::make_shared<BannerQueue>(a)) {}
  platform::App& app;
  Running running;
  std::shared_ptr<BannerQueue> banners;
};

void show_bar(platform::App& app, const BarChange& change) {
  if (!change) return;
  if (auto shown = app.badge().set_progress(*change); !shown)
    logger().warn("could not show the download progress: {}", shown.error().message);
}

void cancel(Session& session, const fs::path& partial) {
  const std::string name = final_path_of(partial).filename().string();
  if (!session.running.cancel(partial.string())) return;  // it ended (or is ending) already
  logger().info("download cancel requested: {}", name);
  if (auto stopped = session.app.downloads().cancel(partial.string()); !stopped) {
    session.running.keep(partial.string());
    logger().warn("could not cancel the download: {}: {}", name, stopped.error().message);
  }
}

platform::Banner running_banner(const std::shared_ptr<Session>& session, const fs::path& partial) {
  return platform::Banner{
      .title = i18n::tr("Downloading…"),
      .body = final_path_of(partial).filename().string(),
      .on_action =
          [weak = std::weak_ptr(session), partial](const platform::BannerAction& action) {
            const auto held = weak.lock();
            if (!held) return;
            if (action.action == kCancelAction) return cancel(*held, partial);
            show_in_folder(held->app, partial);
          },
      .buttons = {{.id = kCancelAction, .label = i18n::tr("Cancel")}},
      .replaces_tag = partial.string(),
  };
}

void finished(Session& session, const fs::path& partial, const std::optional<std::string>& error) {
  const auto ended = session.running.end(partial.string());
  show_bar(session.app, ended.bar);
  const fs::path named = final_path_of(partial);
  if (error) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    // The user's own stop needs no banner: the "Downloading…" one went with the click.
    if (ended.cancelled) {
      logger().info("download cancelled: {}", named.filename().string());
      return;
    }
    logger().warn("download failed: {}: {}", named.filename().string(), *error);
    return session.banners->post(banner(i18n::tr("Download failed"), partial, named, session.app));
  }
  // Complete before the stop reached it: the file is whole, and kept.
  auto done = complete(partial);
  if (!done) {
    logger().warn("download failed: {}", done.error().message);
    return session.banners->post(banner(i18n::tr("Download failed"), partial, partial, session.app));
  }
  logger().info("download finished: {}", done->filename().string());
  session.banners->post(banner(i18n::tr("Download finished"), partial, *done, session.app));
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  std::string name(suggested);
  if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  // A hidden file would not show in the folder; "." and ".." are not files at all.
  name.erase(0, name.find_first_not_of(". "));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  if (name.empty()) return "download";
  if (name.size() <= kMaxNameBytes) return name;
  const auto dot = extension_at(name);
  const std::string extension =
      dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
  return cut_utf8(name.substr(0, name.size() - extension.size()), kMaxNameBytes - extension.size()) + extension;
}

std::string numbered_name(const std::string& name, int number) {
  const auto dot = extension_at(name);
  const std::string suffix = " (" + std::to_string(number) + ")";
  if (dot == std::string::npos) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

platform::Result<fs::path> reserve(const fs::path& folder, std::string_view suggested) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return platform::fail("cannot create " + folder.string() + ": " + error.message());
  const std::string name = safe_file_name(suggested);
  for (int number = 0; number <= kMaxNumber; ++number) {
    const std::string candidate = number == 0 ? name : numbered_name(name, number);
    if (!free_name(folder, candidate)) continue;
    // Exclusive: of two downloads racing for one name, one gets the next.
    const fs::path partial = folder / (candidate + kPartialSuffix);
    if (try_create(partial)) return partial;
    if (!fs::exists(fs::symlink_status(partial, error)))
      return platform::fail("cannot write in " + folder.string());
  }
  return platform::fail("no free name for " + name + " in " + folder.string());
}

platform::Result<fs::path> complete(const fs::path& partial) {
  const std::string partial_name = partial.filename().string();
  const std::string_view suffix = kPartialSuffix;
  if (!partial_name.ends_with(suffix)) return platform::fail("not a partial download: " + partial_name);
  const std::string name = partial_name.substr(0, partial_name.size() - suffix.size());
  const fs::path folder = partial.parent_path();
  for (int number = 0; number <= kMaxNumber; ++number) {
    const std::string candidate = number == 0 ? name : numbered_name(name, number);
    // Another download's partial file keeps its name too.
    if (number > 0 && !free_name(folder, candidate)) continue;
    // Never over a file of the user's that took the name while the download ran.
    auto moved = atomic_file::rename_unless_taken(partial, folder / candidate);
    if (!moved) return platform::fail("cannot name " + candidate + ": " + moved.error());
    if (*moved) return folder / candidate;
  }
  return platform::fail("no free name for " + name);
}

platform::Result<> listen(platform::App& app) {
  // The handlers own the session: it lives as long as the backend keeps them.
  auto session = std::make_shared<Session>(app);
  return app.downloads().listen(platform::DownloadHandlers{
      .saves_response = page::saved_as_download,
      .allow = [](const std::string& source) -> platform::Result<> {
        // Defence in depth: the context menu offers no other, but a page may still start one.
        if (page::downloadable(source)) return {};
        logger().warn("download refused: a {} source; only http, https, data and blob sources download",
                      page::scheme_of(source));
        return platform::fail("not a source downloads load from");
      },
      .destination = [session](const std::string& suggested) -> platform::Result<std::string> {
        auto partial = reserve(session->app.downloads().directory(), suggested);
        if (!partial) {
          logger().warn("download refused: {}", partial.error().message);
          return std::unexpected(partial.error());
        }
        logger().info("download started: {}", partial->filename().string());
        show_bar(session->app, session->running.begin(partial->string()));
        return partial->string();
      },
      .progress =
          [session](const std::string& file, double fraction) {
            const auto report = session->running.progress(file, fraction);
            show_bar(session->app, report.bar);
            if (report.announce) session->banners->post(running_banner(session, file));
          },
      .finished = [session](const std::string& file,
                            const std::optional<std::string>& error) { finished(*session, fs::path(file), error); },
  });
}

}  // namespace tessary::downloads
