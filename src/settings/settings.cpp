/*
 * Reads the settings file into a Settings value and writes one back. load fetches the text with a
 * size limit, parse hands each JSON member to take, and what take does not accept is kept in
 * `others` as JSON text. serialise starts from `others` and lays the known settings over them, so
 * unknown members survive a load followed by a save. load turns a failure into a warning and
 * default settings, while save returns its failure to the caller.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/small_file.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "support/xdg.h"

namespace tessary::settings {
namespace {

constexpr const char* kShortcut = "shortcut";
constexpr const char* kFirstCloseExplained = "first_close_explained";
constexpr const char* kBanners = "banners";
constexpr const char* kOnClose = "on_close";
constexpr const char* kDefaultZoom = "default_zoom";
constexpr const char* kSpellingLanguages = "spelling_languages";

// A dictionary's name as Enchant lists them: "en_US", "de_DE_frami", "sr@latin".
bool is_dictionary_name(const nlohmann::json& value) {
  // Must come first: get_ref throws when the value is not a string.
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-' || c == '@';
  });
}

// What became of one member of the file: taken, refused (with the problem's text), or no setting
// of these at all (kept as it was for a newer version of the shell).
struct Taking {
  // True by default, so `{}` means taken and a result with only `problem` set means a known
  // setting that was refused.
  bool known = true;
  std::optional<std::string> problem;
};

// Each case checks the value before converting it, because get throws on a wrong type; a refused
// value leaves `settings` as it was.
Taking take(Settings& settings, const std::string& name, const nlohmann::json& value) {
  if (name == kShortcut) {
    if (!value.is_string()) return {.problem = "\"shortcut\" is not a string"};
    settings.shortcut = value.get<std::string>();
  } else if (name == kFirstCloseExplained || name == kBanners) {
    if (!value.is_boolean()) return {.problem = "\"" + name + "\" is not true or false"};
    (name == kBanners ? settings.banners : settings.first_close_explained) = value.get<bool>();
  } else if (name == kOnClose) {
    // Comparing a JSON value of another type with a string is simply unequal, so 5 or null is
    // refused here without a separate type check.
    if (value != "hide" && value != "quit") return {.problem = "\"on_close\" is not \"hide\" or \"quit\""};
    settings.close_quits = value == "quit";
  } else if (name == kDefaultZoom) {
    // Both limits are accepted, and an integer counts as a number: 2 is taken as 2.0.
    if (!value.is_number() || !(value.get<double>() >= kMinDefaultZoom && value.get<double>() <= kMaxDefaultZoom))
      return {.problem = "\"default_zoom\" is not a number from 0.5 to 3"};
    settings.default_zoom = value.get<double>();
  } else if (name == kSpellingLanguages) {
    // An empty list passes and is stored as a list with no dictionaries, which differs from
    // leaving the setting unset. The array check keeps out an object, whose values all_of would
    // walk just the same.
    if (!value.is_array() || !std::all_of(value.begin(), value.end(), is_dictionary_name))
      return {.problem = "\"spelling_languages\" is not a list of dictionary names"};
    settings.spelling_languages = value.get<std::vector<std::string>>();
  } else {
    return {.known = false};
  }
  return {};
}

}  // namespace

platform::Result<Parsed> parse(std::string_view text) {
  // With exceptions off, malformed text comes back as a discarded value, tested next.
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return platform::fail(platform::ErrorKind::Invalid, "it is not JSON");
  if (!json.is_object()) return platform::fail(platform::ErrorKind::Invalid, "it is not a JSON object");
  Parsed parsed;
  for (const auto& [name, value] : json.items()) {
    auto taking = take(parsed.settings, name, value);
    if (taking.known && !taking.problem) continue;
    if (taking.problem) parsed.problems.push_back(std::move(*taking.problem));
    // Refused values are kept as well as unknown ones: "on_close": 5 reports a problem and stores
    // the text "5" under its name.
    parsed.settings.others.emplace(name, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return parsed;
}

std::string serialise(const Settings& settings) {
  auto json = nlohmann::json::object();
  // Parsed again so that each goes back as the JSON value it was, not as a quoted string. These
  // come first so that a known setting written below replaces a refused value of the same name.
  for (const auto& [name, text] : settings.others) json[name] = nlohmann::json::parse(text, nullptr, false);
  if (settings.shortcut) json[kShortcut] = *settings.shortcut;
  // Settings at their defaults are not written, so a default Settings gives just "{}" and a
  // newline.
  if (settings.first_close_explained) json[kFirstCloseExplained] = true;
  if (!settings.banners) json[kBanners] = false;
  if (settings.close_quits) json[kOnClose] = "quit";
  if (settings.default_zoom) json[kDefaultZoom] = *settings.default_zoom;
  if (settings.spelling_languages) json[kSpellingLanguages] = *settings.spelling_languages;
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::filesystem::path default_file() {
  const auto folder = xdg::app_config_dir();
  return folder ? *folder / "settings.json" : std::filesystem::path();
}

Settings load(const std::filesystem::path& file) {
  if (file.empty()) return {};
  auto warn = [&](const std::string& why) {
    log::get(log::Target::Root).warn("ignoring the settings in {}: {}", file.string(), why);
  };
  auto text = platform::read_small_file(file, kMaxFileBytes);
  if (!text) {
    warn(text.error().message);
    return {};
  }
  // A successful read that holds no text is not an error: the defaults apply without a warning.
  if (!*text) return {};
  auto parsed = parse(**text);
  if (!parsed) {
    warn(parsed.error().message);
    return {};
  }
  for (const auto& problem : parsed->problems)
    log::get(log::Target::Root).warn("ignoring a setting in {}: {}", file.string(), problem);
  return std::move(parsed->settings);
}

platform::Result<> save(const std::filesystem::path& file, const Settings& settings) {
  std::error_code error;
  // Comes before the write, which opens this folder to create its temporary file. A folder that
  // already exists is not an error.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return platform::fail("could not make " + file.parent_path().string() + ": " + error.message());
  if (auto written = atomic_file::write(file, serialise(settings)); !written) return platform::fail(written.error());
  return {};
}

}  // namespace tessary::settings
