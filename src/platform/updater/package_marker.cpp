#include "platform/updater/package_marker.h"

#include <system_error>

namespace tessary::updater {

std::filesystem::path package_marker(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "lib" / "tessary" / "package-managed";
}

bool package_managed(const std::filesystem::path& executable) {
  std::error_code error;
  // Unreadable counts as present: a folder this user cannot look into is not this user's to
  // replace either.
  const auto status = std::filesystem::symlink_status(package_marker(executable), error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
    return true;
  return std::filesystem::exists(status);
}

}  // namespace tessary::updater
