#pragma once
// Where the build puts what it compiles into the executable (src/platform/gtk/CMakeLists.txt
// names the prefix once). A name of the build, not the application's identity: a test build
// runs under another application id with the same resources.
namespace tessary::gtk {

inline constexpr const char* kPagesResource = TESSARY_RESOURCE_PREFIX "/pages";
inline constexpr const char* kIconResource = TESSARY_RESOURCE_PREFIX "/icons/128x128@2x.png";
// The icon with a dot: the status icon's picture while something waits for the user.
inline constexpr const char* kAttentionIconResource = TESSARY_RESOURCE_PREFIX "/icons/attention-128x128@2x.png";

}  // namespace tessary::gtk
