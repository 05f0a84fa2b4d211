/*
 * Replaces WebKit's context menu with the one that the window's handler answers. Each time a menu
 * opens, on_context_menu finds the window by its label, turns WebKit's items and the hit into a
 * request, and rebuilds the menu from the answer, which mixes indexes into WebKit's own items with
 * commands of the shell. A shell command becomes an action that carries a copy of the request, so
 * activate can hand both back to the window after the request that built the menu is gone. Windows
 * are looked up at each step and not held, because one may close in between.
 */
#include "platform/gtk/gtk.context_menu.h"

#include "platform/gtk/gtk.history.h"

#include <memory>
#include <variant>
#include <vector>

namespace tessary::gtk {
namespace {

using platform::ContextItem;

// What a view's "context-menu" handler needs, owned by the signal connection. It holds the
// window's label and not a pointer to the window, so a closed window is simply not found.
struct MenuContext {
  // Not owned: the shell has to outlive the connection.
  GtkShell* shell;
  std::string label;
};

// A shell item, chosen: which one, and what the menu was opened on.
struct Chosen {
  // Not owned, as in MenuContext: the shell must still be there when the action fires.
  GtkShell* shell;
  platform::ContextCommand command;
  // A full copy, since on_context_menu's request is a local that is gone by the time the user
  // picks an item.
  platform::ContextMenuRequest request;
};

// Gives an answer for whatever item it gets, so the list of kinds stays in step with the list of
// items. A kind without a case here becomes Other and is not dropped: a dropped item would shift
// the indexes the core answers with.
ContextItem kind_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return ContextItem::Separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    // WebKit uses this action for separators, so it is reported as one even if the check above did
    // not catch the item.
    case WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION: return ContextItem::Separator;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK: return ContextItem::OpenLink;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW: return ContextItem::OpenLinkInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: return ContextItem::DownloadLink;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return ContextItem::CopyLinkAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW: return ContextItem::OpenImageInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK: return ContextItem::DownloadImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD: return ContextItem::CopyImage;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD: return ContextItem::CopyImageAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW: return ContextItem::OpenFrameInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return ContextItem::Back;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return ContextItem::Forward;
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return ContextItem::Stop;
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD: return ContextItem::Reload;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY: return ContextItem::Copy;
    case WEBKIT_CONTEXT_MENU_ACTION_CUT: return ContextItem::Cut;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE: return ContextItem::Paste;
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE: return ContextItem::Delete;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: return ContextItem::SelectAll;
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS: return ContextItem::InputMethods;
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE: return ContextItem::Unicode;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS: return ContextItem::SpellingGuess;
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND: return ContextItem::NoGuessesFound;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING: return ContextItem::IgnoreSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING: return ContextItem::LearnSpelling;
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR: return ContextItem::IgnoreGrammar;
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU: return ContextItem::FontMenu;
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD: return ContextItem::Bold;
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC: return ContextItem::Italic;
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE: return ContextItem::Underline;
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE: return ContextItem::Outline;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return ContextItem::InspectElement;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW: return ContextItem::OpenVideoInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW: return ContextItem::OpenAudioInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD: return ContextItem::CopyVideoAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD: return ContextItem::CopyAudioAddress;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS: return ContextItem::ToggleMediaControls;
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP: return ContextItem::ToggleMediaLoop;
    case WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN: return ContextItem::EnterVideoFullscreen;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY: return ContextItem::MediaPlay;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE: return ContextItem::MediaPause;
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return ContextItem::MediaMute;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK: return ContextItem::DownloadVideo;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK: return ContextItem::DownloadAudio;
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI: return ContextItem::InsertEmoji;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return ContextItem::PasteAsPlainText;
    default: return ContextItem::Other;
  }
}

// The name only satisfies GSimpleAction. What gets carried out is the command stored in Chosen, so
// changing a string here does not change what the item does.
const char* action_name(platform::ContextCommand command) {
  switch (command) {
    case platform::ContextCommand::OpenLinkInBrowser: return "open-link-in-browser";
    case platform::ContextCommand::Back: return "back";
    case platform::ContextCommand::Forward: return "forward";
    case platform::ContextCommand::Reload: return "reload";
  }
  // A command added without a case still gets a valid, non-null name, and its item works, since
  // activate does not look at the name.
  return "unknown";
}

// Builds the request from the state of the view at the moment the menu opens. The kinds in
// `offered` keep the order of `items`, so an index in the core's answer means the same position in
// both.
platform::ContextMenuRequest describe(WebKitWebView* view, const std::string& label,
                                      const std::vector<g_object_ptr<WebKitContextMenuItem>>& items,
                                      WebKitHitTestResult* hit) {
  platform::ContextMenuRequest request{.window_label = label};
  // Null while the view has loaded nothing; the request then carries an empty URL.
  const char* page = webkit_web_view_get_uri(view);
  request.page_url = page ? page : "";
  for (const auto& item : items) request.offered.push_back(kind_of(item.get()));
  request.on_link = webkit_hit_test_result_context_is_link(hit);
  request.on_image = webkit_hit_test_result_context_is_image(hit);
  request.on_media = webkit_hit_test_result_context_is_media(hit);
  request.editable = webkit_hit_test_result_context_is_editable(hit);
  request.selection = webkit_hit_test_result_context_is_selection(hit);
  request.history = history_of(view);
  // The address is read only when the hit is of that kind, and a null one leaves the field at its
  // default. The image and media addresses below follow the same rule.
  if (const char* link = request.on_link ? webkit_hit_test_result_get_link_uri(hit) : nullptr) request.link_url = link;
  if (const char* image = request.on_image ? webkit_hit_test_result_get_image_uri(hit) : nullptr)
    request.image_url = image;
  if (const char* media = request.on_media ? webkit_hit_test_result_get_media_uri(hit) : nullptr)
    request.media_url = media;
  return request;
}

// Runs when a shell item is chosen. The window is looked up afresh, because it may have closed
// while the menu was up; the choice then does nothing, as it does when the window has no command
// handler.
void activate(GSimpleAction*, GVariant*, gpointer data) {
  auto* chosen = static_cast<Chosen*>(data);
  NativeWindow* n = chosen->shell->native(chosen->request.window_label);
  if (n && n->spec.on_context_command) n->spec.on_context_command(chosen->command, chosen->request);
}

// A new (floating) item whose action carries the shell's command out.
WebKitContextMenuItem* shell_item(GtkShell& shell, const platform::ContextMenuEntry::Shell& entry,
                                  const platform::ContextMenuRequest& request) {
  g_object_ptr<GSimpleAction> action(g_simple_action_new(action_name(entry.command), nullptr));
  // A disabled action shows its item greyed out, and GSimpleAction does not emit "activate" for
  // it.
  g_simple_action_set_enabled(action.get(), entry.enabled);
  auto chosen = std::make_unique<Chosen>(Chosen{&shell, entry.command, request});
  // The connection takes over `chosen` and deletes it when the closure goes, which is with the
  // action at the latest. Freeing it anywhere else would leave activate with a dangling pointer.
  g_signal_connect_data(action.get(), "activate", G_CALLBACK(activate), chosen.release(),
                        [](gpointer d, GClosure*) { std::unique_ptr<Chosen>(static_cast<Chosen*>(d)); },
                        GConnectFlags{});
  // The item keeps its own reference on the action.
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), std::string(entry.label).c_str(), nullptr);
}

// The return value follows WebKit's signal: FALSE shows the menu as it now stands, TRUE shows
// none.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer data) {
  auto* c = static_cast<MenuContext*>(data);
  NativeWindow* n = c->shell->native(c->label);
  // Without a window or a handler, WebKit's own menu appears unchanged.
  if (!n || !n->spec.on_context_menu) return FALSE;
  // Held while the menu is emptied and refilled from the answer.
  std::vector<g_object_ptr<WebKitContextMenuItem>> offered;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
    offered.push_back(ref(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
  // Taken before the menu is emptied, and kept until the end, because each shell item copies it.
  const auto request = describe(view, c->label, offered, hit);
  const auto answer = n->spec.on_context_menu(request);
  // Everything goes, so the answer decides the order as well as the choice. With Back, Reload and
  // Copy offered, the answer "2, shell command, 0" gives Copy, the command, Back.
  webkit_context_menu_remove_all(menu);
  for (const auto& entry : answer) {
    if (const auto* index = std::get_if<std::size_t>(&entry.item)) {
      // An index past the end is skipped: with three items offered, 3 adds nothing.
      if (*index < offered.size()) webkit_context_menu_append(menu, offered[*index].get());
    } else {
      // Anything that is not an index has to be a shell entry; std::get throws for another
      // alternative, so a new one needs its own branch.
      const auto& shell = std::get<platform::ContextMenuEntry::Shell>(entry.item);
      webkit_context_menu_append(menu, shell_item(*c->shell, shell, request));
    }
  }
  // Nothing left: no empty menu.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

// Call it once per view, since a second call would connect a second handler that rebuilds the menu
// again. The label is copied, but the shell is kept by address.
void route_context_menu(WebKitWebView* view, GtkShell& shell, const std::string& label) {
  auto context = std::make_unique<MenuContext>(MenuContext{&shell, label});
  // The view's connection owns the context from here on and deletes it when the handler is
  // disconnected or the view is finalized.
  g_signal_connect_data(view, "context-menu", G_CALLBACK(on_context_menu), context.release(),
                        [](gpointer d, GClosure*) { std::unique_ptr<MenuContext>(static_cast<MenuContext*>(d)); },
                        GConnectFlags{});
}

}  // namespace tessary::gtk
