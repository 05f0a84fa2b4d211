#pragma once
// The user's settings: one JSON object in "$XDG_CONFIG_HOME/tessary/settings.json", read once at
// start. The shell's one settings store: a new setting is a member of `Settings` and a case in
// `parse`. A missing file, or a setting the file does not name, leaves the default in force; a
// file that cannot be taken (damaged, oversized, not a regular file, a link) is ignored as a whole
// with one warning; a setting of the wrong type is ignored alone with one warning.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tessary::settings {

// Far beyond any settings file a person writes; more is not a settings file.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;
// The default zoom a file may set: the range the zoom steps cover.
inline constexpr double kMinDefaultZoom = 0.5;
inline constexpr double kMaxDefaultZoom = 3.0;

struct Settings {
  // The quick chat panel's system-wide key in GTK's accelerator syntax ("<Alt>space"); "" for
  // none; unset for the shell's own choice.
  std::optional<std::string> shortcut;
  // Written by the shell: the banner that says where the shell went when its window was first
  // closed has been shown, and is never shown again.
  bool first_close_explained = false;
  // Banners for new messages; off keeps the badge and the status icon's count.
  bool banners = true;
  // Closing the main window quits the shell instead of hiding it ("on_close": "quit" or "hide").
  bool close_quits = false;
  // The zoom pages open at and Actual Size returns to; unset for 100 %.
  std::optional<double> default_zoom;
  // The spelling dictionaries to check with ("en_US"); unset for the user's languages.
  std::optional<std::vector<std::string>> spelling_languages;
  // Members this version does not know (or could not take), kept as JSON text so that writing the
  // settings back loses nothing.
  std::map<std::string, std::string> others;

  bool operator==(const Settings&) const = default;
};

struct Parsed {
  Settings settings;
  std::vector<std::string> problems;  // one line per setting ignored: "\"shortcut\" is not a string"
};

// The settings of a file's text. Fails (kind Invalid) when the text is no JSON object.
platform::Result<Parsed> parse(std::string_view text);

// The text `parse` reads back as the same settings.
std::string serialise(const Settings& settings);

// "$XDG_CONFIG_HOME/tessary/settings.json"; empty when the account has no configuration folder.
std::filesystem::path default_file();

// The settings in `file` (empty: none), each problem logged as one warning under the root target.
Settings load(const std::filesystem::path& file);

// Writes `settings` to `file` atomically (support/atomic_file.h), making its folder if needed.
platform::Result<> save(const std::filesystem::path& file, const Settings& settings);

}  // namespace tessary::settings
