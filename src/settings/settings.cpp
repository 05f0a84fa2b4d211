#include "settings/settings.h"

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

}  // namespace

platform::Result<Parsed> parse(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return platform::fail(platform::ErrorKind::Invalid, "it is not JSON");
  if (!json.is_object()) return platform::fail(platform::ErrorKind::Invalid, "it is not a JSON object");
  Parsed parsed;
  for (const auto& [name, value] : json.items()) {
    if (name == kShortcut && value.is_string()) {
      parsed.settings.shortcut = value.get<std::string>();
      continue;
    }
    if (name == kFirstCloseExplained && value.is_boolean()) {
      parsed.settings.first_close_explained = value.get<bool>();
      continue;
    }
    if (name == kShortcut) parsed.problems.push_back("\"shortcut\" is not a string");
    if (name == kFirstCloseExplained) parsed.problems.push_back("\"first_close_explained\" is not true or false");
    parsed.settings.others.emplace(name, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return parsed;
}

std::string serialise(const Settings& settings) {
  auto json = nlohmann::json::object();
  for (const auto& [name, text] : settings.others) json[name] = nlohmann::json::parse(text, nullptr, false);
  if (settings.shortcut) json[kShortcut] = *settings.shortcut;
  if (settings.first_close_explained) json[kFirstCloseExplained] = true;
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
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return platform::fail("could not make " + file.parent_path().string() + ": " + error.message());
  if (auto written = atomic_file::write(file, serialise(settings)); !written) return platform::fail(written.error());
  return {};
}

}  // namespace tessary::settings
