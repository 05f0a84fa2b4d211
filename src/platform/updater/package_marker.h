#pragma once
// How an installation tells whether the system's package manager owns it: the Debian package
// installs a marker file, <prefix>/lib/tessary/package-managed, beside its <prefix>/bin/tessary;
// the relocatable archive holds the same executable without the marker. Such an installation
// never replaces its executable itself (root could, behind dpkg's back): it checks and tells the
// user to update through the system's software updates. docs/updates.md.
#include <filesystem>

namespace tessary::updater {

// The marker's place for the installed executable `executable` (<prefix>/bin/<name>).
std::filesystem::path package_marker(const std::filesystem::path& executable);

// Whether the marker is present (any kind of file, a dangling link included).
bool package_managed(const std::filesystem::path& executable);

}  // namespace tessary::updater
