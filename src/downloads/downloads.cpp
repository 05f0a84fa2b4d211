#include "downloads/downloads.h"

#include <fstream>
#include <system_error>

#include "support/log.h"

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

// Moves `from` to `to` only when `to` does not exist; false when it does.
platform::Result<bool> move_unless_taken(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // A hard link fails on an existing name where a rename would replace it.
  fs::create_hard_link(from, to, error);
  if (!error) {
    fs::remove(from, error);
    return true;
  }
  if (error == std::errc::file_exists) return false;
  // File systems without hard links (FAT on a stick): rename after a check.
  if (fs::exists(fs::symlink_status(to, error))) return false;
  fs::rename(from, to, error);
  if (error) return platform::fail("cannot name " + to.filename().string() + ": " + error.message());
  return true;
}

// The name a partial file stands for: "report.txt.part" -> "report.txt".
fs::path final_path_of(const fs::path& partial) {
  std::string name = partial.filename().string();
  if (name.ends_with(kPartialSuffix)) name.resize(name.size() - std::string_view(kPartialSuffix).size());
  return partial.parent_path() / name;
}

platform::Banner banner(const std::string& title, const fs::path& file, platform::App& app) {
  return platform::Banner{
      .title = title,
      .body = file.filename().string(),
      .on_action =
          [&app, file](const platform::BannerAction&) {
            // The file manager may take a while to answer over the bus.
            app.pool().spawn([&app, file] {
              logger().info("show download in folder: {}", file.filename().string());
              if (auto shown = app.downloads().show_in_folder(file.string()); !shown)
                logger().warn("could not show the download: {}", shown.error().message);
            });
          },
  };
}

void post(platform::App& app, platform::Banner note) {
  // The notification server may be slow to answer: never on the UI thread.
  app.pool().spawn([&app, note = std::move(note)] {
    if (auto shown = app.notifications().show(note); !shown)
      logger().warn("could not post the download banner: {}", shown.error().message);
  });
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
    auto moved = move_unless_taken(partial, folder / candidate);
    if (!moved) return std::unexpected(moved.error());
    if (*moved) return folder / candidate;
  }
  return platform::fail("no free name for " + name);
}

platform::Result<> listen(platform::App& app) {
  return app.downloads().listen(platform::DownloadHandlers{
      .destination = [&app](const std::string& suggested) -> platform::Result<std::string> {
        auto partial = reserve(app.downloads().directory(), suggested);
        if (!partial) {
          logger().warn("download refused: {}", partial.error().message);
          return std::unexpected(partial.error());
        }
        logger().info("download started: {}", partial->filename().string());
        return partial->string();
      },
      .finished =
          [&app](const std::string& file, const std::optional<std::string>& error) {
            const fs::path partial(file);
            if (error) {
              std::error_code ignored;
              fs::remove(partial, ignored);
              logger().warn("download failed: {}: {}", final_path_of(partial).filename().string(), *error);
              return post(app, banner("Download failed", final_path_of(partial), app));
            }
            auto done = complete(partial);
            if (!done) {
              logger().warn("download failed: {}", done.error().message);
              return post(app, banner("Download failed", partial, app));
            }
            logger().info("download finished: {}", done->filename().string());
            post(app, banner("Download finished", *done, app));
          },
  });
}

}  // namespace tessary::downloads
