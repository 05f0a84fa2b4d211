#pragma once
// Reading the small files the shell keeps for itself (the window state, the permission answers,
// the settings) without trusting what sits at the path: only a regular file of bounded size, never
// through a symbolic link, never waiting on a FIFO. Plain POSIX, shared by the core and every
// backend.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tessary::platform {

// The file's text; nothing when there is no file. Fails with kind Invalid (and a reason a log line
// can name: "it is a symbolic link", "it is not a regular file", "it is larger than N bytes") when
// the path holds something else, and kind Failed when the file cannot be read.
Result<std::optional<std::string>> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace tessary::platform
