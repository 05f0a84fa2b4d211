#pragma once
// A page's context menu, as the core sees it: the web view's own items as neutral kinds, what the
// user clicked on, and the answer: which of those items stay, in which order, and where the
// shell's own items go. The backend builds the menu from the answer and reports a chosen shell
// item back to the window's handler.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/history.h"

namespace tessary::platform {

// The web view's stock items. `Other` is anything the backend does not know (a newer engine's
// item): the core treats it as unknown.
enum class ContextItem {
  Separator,
  // Editing and selection.
  Cut,
  Copy,
  Paste,
  PasteAsPlainText,
  Delete,
  SelectAll,
  InputMethods,
  Unicode,
  InsertEmoji,
  SpellingGuess,
  NoGuessesFound,
  IgnoreSpelling,
  LearnSpelling,
  IgnoreGrammar,
  FontMenu,
  Bold,
  Italic,
  Underline,
  Outline,
  // Links.
  OpenLink,
  OpenLinkInNewWindow,
  DownloadLink,
  CopyLinkAddress,
  // Images, frames and media.
  OpenImageInNewWindow,
  DownloadImage,
  CopyImage,
  CopyImageAddress,
  OpenFrameInNewWindow,
  OpenVideoInNewWindow,
  OpenAudioInNewWindow,
  CopyVideoAddress,
  CopyAudioAddress,
  DownloadVideo,
  DownloadAudio,
  ToggleMediaControls,
  ToggleMediaLoop,
  EnterVideoFullscreen,
  MediaPlay,
  MediaPause,
  MediaMute,
  // Navigation.
  Back,
  Forward,
  Stop,
  Reload,
  InspectElement,
  Other,
};

// The shell's own items.
enum class ContextCommand { OpenLinkInBrowser, Back, Forward, Reload };

struct ContextMenuRequest {
  std::string window_label;
  std::string page_url;  // the top-level document's address
  std::vector<ContextItem> offered;  // the web view's items, in its order
  bool on_link = false;
  bool on_image = false;
  bool on_media = false;
  bool editable = false;
  bool selection = false;
  std::string link_url;   // when on a link
  std::string image_url;  // when on an image: its source
  std::string media_url;  // when on a video or audio element: its source
  History history;        // where the window's own history leads from this page
};

// One item of the menu to show: one of the offered items (its index in `offered`), or one of
// the shell's own, with its label, the offered item whose place it takes, and whether it can be
// chosen (a Back with nowhere to go back to is greyed out).
struct ContextMenuEntry {
  struct Shell {
    ContextCommand command;
    std::string_view label;  // text that lives as long as the program
    std::optional<std::size_t> in_place_of;
    bool enabled = true;
    friend bool operator==(const Shell&, const Shell&) = default;
  };
  std::variant<std::size_t, Shell> item;
  friend bool operator==(const ContextMenuEntry&, const ContextMenuEntry&) = default;
};

}  // namespace tessary::platform
