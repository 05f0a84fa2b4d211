#pragma once
// The user's answers to permission prompts, per origin and kind, kept in the shell's profile as
// a small JSON file in the state directory:
//
//   {"version": 1, "origins": {"https://chat.example": {"camera": "allow", "geolocation": "deny"}}}
//
// A damaged file loses nothing else: it is ignored with one warning (the user is asked again)
// and replaced at the next answer. Entries that are not an origin, a known kind and "allow" or
// "deny" are dropped one by one.
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/permissions.h"
#include "platform/result.h"

namespace tessary::permissions {

using Answers = std::map<platform::PermissionKind, bool>;
// Origin ("https://host[:port]") to its answers.
using Remembered = std::map<std::string, Answers>;

// Far above what a person answers; anything larger is not a file the shell wrote.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;

// The kind's name in the file ("camera", "clipboard-read", ...); nothing for kinds never kept.
std::optional<std::string_view> kind_name(platform::PermissionKind kind);
std::optional<platform::PermissionKind> kind_named(std::string_view name);

// The file's text to answers; an error says why the whole file is unusable.
platform::Result<Remembered> parse(std::string_view text);
std::string serialize(const Remembered& remembered);

class PermissionStore {
 public:
  // An empty path keeps the answers in memory only.
  explicit PermissionStore(std::filesystem::path file);

  // The remembered answer, if any. Loads the file on first use. Any thread.
  std::optional<bool> answer(const std::string& origin, platform::PermissionKind kind);
  // Remembers `allowed` for each kind and writes the file at once (beside it, then renamed over
  // it, so a crash leaves the old file or the new one). Kinds never kept are skipped. Any thread.
  void remember(const std::string& origin, const std::vector<platform::PermissionKind>& kinds, bool allowed);

  // Forgets every answer and writes the file at once (an empty one). Any thread.
  void forget_all();
  // Forgets one answer and writes the file at once; nothing when none is kept. Any thread.
  void forget(const std::string& origin, platform::PermissionKind kind);
  // Every kept answer. Loads the file on first use. Any thread.
  Remembered all();

  const std::filesystem::path& file() const { return file_; }

 private:
  void load();  // with mutex_ held
  void save();  // with mutex_ held

  std::filesystem::path file_;
  std::mutex mutex_;
  bool loaded_ = false;
  Remembered remembered_;
};

}  // namespace tessary::permissions
