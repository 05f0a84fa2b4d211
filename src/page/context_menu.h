#pragma once
// The context menu the shell's windows show: the web view's items for editing, copying, links,
// images and media stay; items that would get past the shell's own guards go or are routed
// through the shell: new windows (the pop-up policy decides those, so a link goes to the browser
// instead), Reload (the main window's goes through the connect loop), Back and Forward (never on
// a built-in page), the inspector (only with developer tools on), and downloads of anything but
// the web's or the page's own data (page/download_source.h).
#include <string>
#include <vector>

#include "platform/context_menu.h"
#include "support/i18n.h"

namespace tessary::page {

// Which of the shell's windows shows the menu.
enum class MenuPlace { Main, Popup, Panel };

struct MenuSituation {
  MenuPlace place = MenuPlace::Main;
  // Whether "Open Link in Browser" may be offered: the link is one the system browser may be
  // handed (the caller applies the pop-up policy's rules).
  bool link_leaves_shell = false;
  bool developer_tools = false;
};

// The shell has no developer tools setting: the inspector never shows.
inline constexpr bool kDeveloperTools = false;

inline constexpr const char* kOpenLinkInBrowser = i18n::N_("Open Link in Browser");

// The menu to show for `request`, in the offered order: kept items by their index, the shell's
// own items in the place of the ones they replace. No leading, trailing or doubled separators.
std::vector<platform::ContextMenuEntry> context_menu(const platform::ContextMenuRequest& request,
                                                     const MenuSituation& situation);

// True when the page is one of the shell's built-in pages (the connect page, the quick panel).
bool builtin_page(const std::string& page_url);

}  // namespace tessary::page
