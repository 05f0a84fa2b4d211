/*
 * Keeps allow/deny answers per origin and permission kind in one in-memory map, backed by a JSON
 * file. Lookups and single changes take the mutex and call `load()`, which reads the file through
 * `parse()` on the first call only; after that the map is the authority. Each change that alters
 * the map passes it whole to `serialize()` and rewrites the file under the same lock, so writes
 * from one store cannot interleave.
 */
#include "permissions/store.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/small_file.h"
#include "support/atomic_file.h"
#include "support/log.h"
#include "support/url.h"

namespace tessary::permissions {
namespace {

using platform::PermissionKind;
using json = nlohmann::json;

// `parse()` accepts only an exact match, so raising this discards every answer already on disk.
constexpr int kVersion = 1;
// Used in both directions, for reading and writing. A kind absent here is never kept, and changing
// a string makes entries saved under the old one be dropped at the next load.
constexpr std::array<std::pair<PermissionKind, std::string_view>, 5> kNames{{
    {PermissionKind::Camera, "camera"},
    {PermissionKind::Microphone, "microphone"},
    {PermissionKind::Geolocation, "geolocation"},
    {PermissionKind::ClipboardRead, "clipboard-read"},
    {PermissionKind::ScreenSharing, "screen-sharing"},
}};

log::Logger& logger() { return log::get(log::Target::Root); }

// Only the serialisation of a tuple origin keys an entry, so that "https://Host/" and the like
// never stand beside the real key.
bool is_origin(const std::string& key) {
  const auto url = url::Url::parse(key);
  return url && url->origin() != "null" && url->origin() == key;
}

}  // namespace

std::optional<std::string_view> kind_name(PermissionKind kind) {
  for (const auto& [known, name] : kNames)
    if (known == kind) return name;
  return std::nullopt;
}

std::optional<PermissionKind> kind_named(std::string_view name) {
  for (const auto& [kind, known] : kNames)
    if (known == name) return kind;
  return std::nullopt;
}

platform::Result<Remembered> parse(std::string_view text) {
  // With exceptions off, malformed text yields a discarded value instead of a throw, so that is
  // tested before anything else.
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return platform::fail(platform::ErrorKind::Invalid, "not JSON");
  if (!document.is_object()) return platform::fail(platform::ErrorKind::Invalid, "not a JSON object");
  const auto version = document.find("version");
  // The type test comes before `get<int>()`, which would throw on a string such as "1".
  if (version == document.end() || !version->is_number_integer() || version->get<int>() != kVersion)
    return platform::fail(platform::ErrorKind::Invalid, "not version 1");
  const auto origins = document.find("origins");
  if (origins == document.end() || !origins->is_object()) return platform::fail(platform::ErrorKind::Invalid, "no origins");

  Remembered remembered;
  for (const auto& [origin, entries] : origins->items()) {
    if (!is_origin(origin) || !entries.is_object()) continue;
    Answers answers;
    for (const auto& [name, value] : entries.items()) {
      const auto kind = kind_named(name);
      if (!kind || !value.is_string()) continue;
      const auto answer = value.get<std::string>();
      // Any other string leaves the kind unanswered rather than denied: {"camera": "allow",
      // "microphone": "yes"} gives only camera = true, and the microphone is asked about again.
      if (answer == "allow" || answer == "deny") answers[*kind] = answer == "allow";
    }
    if (!answers.empty()) remembered[origin] = std::move(answers);
  }
  return remembered;
}

std::string serialize(const Remembered& remembered) {
  json origins = json::object();
  for (const auto& [origin, answers] : remembered) {
    json entries = json::object();
    for (const auto& [kind, allowed] : answers)
      if (const auto name = kind_name(kind)) entries[std::string(*name)] = allowed ? "allow" : "deny";
    origins[origin] = std::move(entries);
  }
  return json{{"version", kVersion}, {"origins", std::move(origins)}}.dump(2) + "\n";
}

PermissionStore::PermissionStore(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<bool> PermissionStore::answer(const std::string& origin, PermissionKind kind) {
  std::lock_guard lock(mutex_);
  load();
  const auto entry = remembered_.find(origin);
  // Nothing means "not answered yet", which callers must keep apart from a stored false, a denial.
  if (entry == remembered_.end()) return std::nullopt;
  const auto found = entry->second.find(kind);
  if (found == entry->second.end()) return std::nullopt;
  return found->second;
}

void PermissionStore::remember(const std::string& origin, const std::vector<PermissionKind>& kinds, bool allowed) {
  std::lock_guard lock(mutex_);
  // Without loading first, the save below would replace the file with just the new answer.
  load();
  bool kept = false;
  for (const auto kind : kinds) {
    // Tested before `remembered_[origin]`, which would otherwise create an empty entry for the
    // origin.
    if (!kind_name(kind)) continue;
    remembered_[origin][kind] = allowed;
    kept = true;
  }
  if (kept) save();
}

void PermissionStore::forget_all() {
  std::lock_guard lock(mutex_);
  // Not read first: a damaged file is replaced all the same.
  loaded_ = true;
  remembered_.clear();
  save();
}

void PermissionStore::forget(const std::string& origin, platform::PermissionKind kind) {
  std::lock_guard lock(mutex_);
  load();
  const auto found = remembered_.find(origin);
  if (found == remembered_.end() || found->second.erase(kind) == 0) return;
  // Erasing from the inner map leaves `found` valid; dropping the emptied origin keeps it from
  // being written as an empty object.
  if (found->second.empty()) remembered_.erase(found);
  save();
}

Remembered PermissionStore::all() {
  std::lock_guard lock(mutex_);
  load();
  // The copy is made under the lock, so the caller can walk it while other threads change the
  // store.
  return remembered_;
}

void PermissionStore::load() {
  if (loaded_) return;
  // Set before reading, so a failed read is neither retried nor warned about again.
  loaded_ = true;
  if (file_.empty()) return;
  auto text = platform::read_small_file(file_, kMaxFileBytes);
  if (!text) {
    logger().warn("ignoring the permission answers in {}: {}", file_.string(), text.error().message);
    return;
  }
  // The outer result reports a failed read; the inner optional is empty when there was no text to
  // read.
  if (!*text) return;  // nothing answered yet
  auto parsed = parse(**text);
  if (!parsed) {
    logger().warn("ignoring the permission answers in {}: {}", file_.string(), parsed.error().message);
    return;
  }
  remembered_ = std::move(*parsed);
}

void PermissionStore::save() {
  if (file_.empty()) return;  // no state directory: the answers last as long as the process
  std::error_code error;
  // The error is not examined: if the directory cannot be made, the write below fails and is
  // logged, and the answers stay in memory.
  std::filesystem::create_directories(file_.parent_path(), error);
  // Written beside the file and renamed over it, so a crash leaves the old answers or the new
  // ones, and nothing planted in the directory is written through.
  if (auto written = atomic_file::write(file_, serialize(remembered_)); !written)
    logger().warn("could not save the permission answers: {}", written.error());
}

}  // namespace tessary::permissions
