#pragma once
// Downloads land in the user's Downloads folder and never replace a file there: a taken name
// becomes "name (1).txt", "name (2).txt" and so on. While a file arrives it is written beside its
// name as "name.txt.part", which also keeps the name from another download; only a complete file
// gets the name. Only what the page got from the web or made itself downloads (http, https, data,
// blob); any other source is refused at the start. While files arrive, the launcher icon shows
// their progress, and a "Downloading…" banner offers to cancel one, which removes its partial
// file. A banner says it finished or failed (in the place of the "Downloading…" one); clicking
// it shows the file in its folder.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "platform/result.h"

namespace tessary::downloads {

inline constexpr const char* kPartialSuffix = ".part";
// The "Downloading…" banner's button that stops the download.
inline constexpr const char* kCancelAction = "cancel";

// A name that stays a single file inside the folder: the last path component of `suggested`,
// without control characters, leading dots or trailing spaces and dots; "download" when nothing
// is left. Long names are cut at a UTF-8 boundary, keeping the extension.
std::string safe_file_name(std::string_view suggested);

// "report.txt", 2 -> "report (2).txt"; "archive" -> "archive (2)"; a leading dot is no extension.
std::string numbered_name(const std::string& name, int number);

// Claims a free name for `suggested` in `folder` by creating its partial file there, empty and
// exclusively; returns the partial file's path.
platform::Result<std::filesystem::path> reserve(const std::filesystem::path& folder, std::string_view suggested);

// Gives a complete partial file its name, or the next free numbered one when another file took
// the name meanwhile (never replacing it); returns the final path.
platform::Result<std::filesystem::path> complete(const std::filesystem::path& partial);

// Starts handling the pages' downloads. Set-up, UI thread.
platform::Result<> listen(platform::App& app);

}  // namespace tessary::downloads
