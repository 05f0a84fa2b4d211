#include "page/context_menu.h"

#include <algorithm>
#include <optional>

#include "page/download_source.h"
#include "page/history_steps.h"
#include "platform/builtin_pages.h"
#include "support/url.h"
#include "support/i18n.h"

namespace tessary::page {
namespace {

using platform::ContextCommand;
using platform::ContextItem;
using platform::ContextMenuEntry;

// What becomes of one offered item: kept, dropped, or replaced by one of the shell's.
struct Verdict {
  enum class Kind { Keep, Drop, Shell } kind;
  ContextCommand command = ContextCommand::Reload;
};

constexpr Verdict kKeep{Verdict::Kind::Keep};
constexpr Verdict kDrop{Verdict::Kind::Drop};
constexpr Verdict shell(ContextCommand command) { return {Verdict::Kind::Shell, command}; }

const char* label_of(ContextCommand command) {
  switch (command) {
    case ContextCommand::OpenLinkInBrowser: return i18n::tr(kOpenLinkInBrowser);
    case ContextCommand::Back: return i18n::tr("Back");
    case ContextCommand::Forward: return i18n::tr("Forward");
    case ContextCommand::Reload: return i18n::tr("Reload");
  }
  return "";
}

ContextMenuEntry entry(ContextCommand command, std::optional<std::size_t> in_place_of = std::nullopt,
                       bool enabled = true) {
  return {ContextMenuEntry::Shell{command, label_of(command), in_place_of, enabled}};
}

bool can_choose(ContextCommand command, const HistorySteps& steps) {
  if (command == ContextCommand::Back) return steps.back;
  if (command == ContextCommand::Forward) return steps.forward;
  return true;
}

Verdict judge(ContextItem item, const platform::ContextMenuRequest& request, const MenuSituation& situation,
              bool builtin) {
  switch (item) {
    // New windows skip the pop-up policy: a link goes to the browser instead, the rest goes.
    case ContextItem::OpenLinkInNewWindow:
      return request.on_link && situation.link_leaves_shell ? shell(ContextCommand::OpenLinkInBrowser) : kDrop;
    // Loading the link in place: a click does that already, by the page's own rules (a link
    // the site opens in a new window goes through the pop-up policy); this would not.
    case ContextItem::OpenLink:
    case ContextItem::OpenImageInNewWindow:
    case ContextItem::OpenFrameInNewWindow:
    case ContextItem::OpenVideoInNewWindow:
    case ContextItem::OpenAudioInNewWindow:
      return kDrop;
    // History: a built-in page is never left (or reached) this way, and the panel has none.
    case ContextItem::Back:
    case ContextItem::Forward:
      if (builtin || situation.place == MenuPlace::Panel) return kDrop;
      return shell(item == ContextItem::Back ? ContextCommand::Back : ContextCommand::Forward);
    // The main window's Reload goes through the connect loop, like the menu bar's.
    case ContextItem::Reload:
      return situation.place == MenuPlace::Panel ? kDrop : shell(ContextCommand::Reload);
    case ContextItem::InspectElement:
      return situation.developer_tools ? kKeep : kDrop;
    // An item this shell does not know might open a window or navigate past its guards.
    case ContextItem::Other:
      return kDrop;
    // Only what the page got from the web or made itself downloads, never a file of the disk.
    case ContextItem::DownloadLink:
      return request.on_link && downloadable(request.link_url) ? kKeep : kDrop;
    case ContextItem::DownloadImage:
      return request.on_image && downloadable(request.image_url) ? kKeep : kDrop;
    case ContextItem::DownloadVideo:
    case ContextItem::DownloadAudio:
      return request.on_media && downloadable(request.media_url) ? kKeep : kDrop;
    // Editing, copying, media controls.
    default:
      return kKeep;
  }
}

bool link_item(ContextItem item) {
  return item == ContextItem::DownloadLink || item == ContextItem::CopyLinkAddress;
}

bool is_separator(const ContextMenuEntry& e, const platform::ContextMenuRequest& request) {
  const auto* index = std::get_if<std::size_t>(&e.item);
  return index && request.offered[*index] == ContextItem::Separator;
}

// Drops separators at either end and runs of them.
std::vector<ContextMenuEntry> tidy(std::vector<ContextMenuEntry> menu, const platform::ContextMenuRequest& request) {
  std::vector<ContextMenuEntry> tidied;
  for (auto& e : menu) {
    const bool separator = is_separator(e, request);
    if (separator && (tidied.empty() || is_separator(tidied.back(), request))) continue;
    tidied.push_back(std::move(e));
  }
  while (!tidied.empty() && is_separator(tidied.back(), request)) tidied.pop_back();
  return tidied;
}

}  // namespace

std::vector<ContextMenuEntry> context_menu(const platform::ContextMenuRequest& request,
                                           const MenuSituation& situation) {
  const bool builtin = builtin_page(request.page_url);
  const HistorySteps steps = history_steps(request.history);
  std::vector<ContextMenuEntry> menu;
  bool offers_browser = false;
  std::optional<std::size_t> first_link;  // where "Open Link in Browser" goes when nothing replaces
  for (std::size_t i = 0; i < request.offered.size(); ++i) {
    const ContextItem item = request.offered[i];
    const Verdict verdict = judge(item, request, situation, builtin);
    if (verdict.kind == Verdict::Kind::Drop) continue;
    if (verdict.kind == Verdict::Kind::Shell) {
      offers_browser |= verdict.command == ContextCommand::OpenLinkInBrowser;
      menu.push_back(entry(verdict.command, i, can_choose(verdict.command, steps)));
      continue;
    }
    if (link_item(item) && !first_link) first_link = menu.size();
    menu.push_back({i});
  }
  // A link the view offered no new window for still gets its way to the browser.
  if (request.on_link && situation.link_leaves_shell && !offers_browser)
    menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(first_link.value_or(0)),
                entry(ContextCommand::OpenLinkInBrowser));
  return tidy(std::move(menu), request);
}

bool builtin_page(const std::string& page_url) {
  const auto parsed = url::Url::parse(page_url);
  return parsed && parsed->scheme() == platform::kBuiltinScheme;
}

}  // namespace tessary::page
