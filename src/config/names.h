#pragma once
// Names the shell's parts agree on: the labels of its windows and the options of its command line.
#include <array>
#include <string_view>

namespace tessary {

namespace window_labels {
inline constexpr const char* kMain = "main";
inline constexpr const char* kQuick = "quick";
// In-app pop-ups are labelled this and a number counted from 0.
inline constexpr std::string_view kPopupPrefix = "popup-";
}  // namespace window_labels

namespace flags {
// The login item starts the shell with its main window hidden.
inline constexpr const char* kHidden = "--hidden";
// "Ask Tessary" from the desktop: the quick chat panel, in the running shell or in one started
// for it with the main window hidden.
inline constexpr const char* kQuick = "--quick";
inline constexpr std::array<std::string_view, 2> kHelp = {"--help", "-h"};
inline constexpr std::array<std::string_view, 2> kVersion = {"--version", "-v"};
}  // namespace flags

}  // namespace tessary
