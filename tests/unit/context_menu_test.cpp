// The context menu: which of the web view's items stay where (a table of menus), and what the
// shell's own items do in each window on the fake backend.
#include "config/names.h"
#include "page/context_menu.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connect/connect.h"
#include "fake/fake_app.h"
#include "fake/test_helpers.h"
#include "main_window/main_window.h"
#include "page/download_source.h"
#include "context_menu/context_menu.h"
#include "popups/popups.h"
#include "quick/quick.h"

namespace tessary {
namespace {

using platform::ContextCommand;
using platform::ContextItem;
using platform::ContextMenuEntry;
using platform::ContextMenuRequest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using I = ContextItem;

// Builds requests from lists of offered items, runs them through page::context_menu or a window's
// own handler, and turns the result into words with shown() so it can be compared with a plain
// list. An entry holds either an index into the request's offered items or a shell item, so a menu
// can only be read beside the request it came from. The later tests first build windows on a
// FakeApp, then send commands to the handlers and read back what the fake URL opener, HTTP client
// and windows recorded.
constexpr const char* kSitePage = "https://tessary.example/chat";
constexpr const char* kConnectPage = "tessary-shell://app/connect.html";

// A menu as a readable list: an offered item by its kind, a shell item as "shell:<label>".
std::vector<std::string> shown(const ContextMenuRequest& request, const std::vector<ContextMenuEntry>& menu) {
  // Back, Forward, Reload, the new-window items and Other have no name here. If the filter let one
  // through as an offered item it would read "?" and the comparison would fail.
  static const std::map<ContextItem, std::string> names = {
      {I::Separator, "-"},         {I::Cut, "cut"},
      {I::Copy, "copy"},           {I::Paste, "paste"},
      {I::Delete, "delete"},       {I::SelectAll, "select-all"},
      {I::InputMethods, "input-methods"}, {I::Unicode, "unicode"},
      {I::SpellingGuess, "guess"}, {I::IgnoreSpelling, "ignore-spelling"},
      {I::LearnSpelling, "learn-spelling"}, {I::OpenLink, "open-link"},
      {I::DownloadLink, "download-link"}, {I::CopyLinkAddress, "copy-link"},
      {I::DownloadImage, "download-image"}, {I::CopyImage, "copy-image"},
      {I::CopyImageAddress, "copy-image-address"}, {I::Stop, "stop"},
      {I::InspectElement, "inspect"}, {I::MediaPlay, "play"},
      {I::CopyVideoAddress, "copy-video-address"}, {I::DownloadVideo, "download-video"},
      {I::PasteAsPlainText, "paste-plain"},
  };
  std::vector<std::string> out;
  for (const auto& entry : menu) {
    if (const auto* index = std::get_if<std::size_t>(&entry.item)) {
      // The entry stores a position, not a kind: index 2 with kLink offered is DownloadLink. With
      // at(), an index past the offered list throws instead of reading outside it.
      const auto found = names.find(request.offered.at(*index));
      out.push_back(found == names.end() ? "?" : found->second);
    } else {
      // The prefix keeps the shell's replacement apart from the view's own item, so "shell:Reload"
      // cannot pass for an offered Reload.
      out.push_back("shell:" + std::string(std::get<ContextMenuEntry::Shell>(entry.item).label));
    }
  }
  return out;
}

// WebKit's menus as it offers them (GTK port, 2.50).
const std::vector<ContextItem> kPlain = {I::Back, I::Forward, I::Stop, I::Reload};
// With the inspector filtered out, the separator at index 4 would trail, so this list also
// exercises the separator clean-up.
const std::vector<ContextItem> kPlainInspect = {I::Back, I::Forward, I::Stop, I::Reload, I::Separator,
                                                I::InspectElement};
// The order matters: the test of in_place_of counts on the new-window item being at index 1 and on
// the list having four items.
const std::vector<ContextItem> kLink = {I::OpenLink, I::OpenLinkInNewWindow, I::DownloadLink, I::CopyLinkAddress};
const std::vector<ContextItem> kImage = {I::OpenImageInNewWindow, I::DownloadImage, I::CopyImage, I::CopyImageAddress};
// Two guesses in a row are deliberate input: equal kinds must both survive, each as its own index.
const std::vector<ContextItem> kEditable = {I::SpellingGuess, I::SpellingGuess, I::Separator, I::IgnoreSpelling,
                                            I::LearnSpelling, I::Separator, I::Cut, I::Copy, I::Paste,
                                            I::PasteAsPlainText, I::Delete, I::Separator, I::SelectAll,
                                            I::Separator, I::InputMethods, I::Unicode};
// Dropping the last item leaves Copy followed by a separator, which must go as well.
const std::vector<ContextItem> kSelection = {I::Copy, I::Separator, I::OpenFrameInNewWindow};

// Puts one separator between groups, as in a menu for a linked image. The first non-empty group
// gets none before it; join({kLink, kImage}) gives 4 + 1 + 4 = 9 items, with the separator at
// index 4.
std::vector<ContextItem> join(std::initializer_list<std::vector<ContextItem>> parts) {
  std::vector<ContextItem> all;
  for (const auto& part : parts) {
    if (!all.empty()) all.push_back(I::Separator);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Each row is one whole menu, compared in full and in order, so an extra, missing or moved item
// fails it. The designated initialisers must follow the order in which the request's fields are
// declared.
TEST(ContextMenu, ItemsKeptRemovedAndRouted) {
  struct Case {
    const char* what;
    ContextMenuRequest request;
    page::MenuSituation situation;
    std::vector<std::string> menu;
  };
  // Whether the link may leave the shell is an input here: the caller decides it and the filter
  // acts on it. That is why the row with a javascript: link uses the plain main situation and
  // expects no browser item.
  const page::MenuSituation main{.place = page::MenuPlace::Main};
  const page::MenuSituation main_link{.place = page::MenuPlace::Main, .link_leaves_shell = true};
  const page::MenuSituation popup_link{.place = page::MenuPlace::Popup, .link_leaves_shell = true};
  const page::MenuSituation panel{.place = page::MenuPlace::Panel};
  const page::MenuSituation developer{.place = page::MenuPlace::Main, .developer_tools = true};
  const Case cases[] = {
      {"the site's page: history and Reload through the shell",
       {.page_url = kSitePage, .offered = kPlain}, main,
       {"shell:Back", "shell:Forward", "stop", "shell:Reload"}},
      {"the connect page: no history, Reload through the shell",
       {.page_url = kConnectPage, .offered = kPlain}, main, {"stop", "shell:Reload"}},
      {"the inspector: not without developer tools",
       {.page_url = kSitePage, .offered = kPlainInspect}, main,
       {"shell:Back", "shell:Forward", "stop", "shell:Reload"}},
      {"the inspector: with developer tools",
       {.page_url = kSitePage, .offered = kPlainInspect}, developer,
       {"shell:Back", "shell:Forward", "stop", "shell:Reload", "-", "inspect"}},
      {"a link: the browser instead of a new window",
       {.page_url = kSitePage, .offered = kLink, .on_link = true, .link_url = "https://elsewhere.example/a"},
       main_link, {"shell:Open Link in Browser", "download-link", "copy-link"}},
      {"a link the browser may not get: no way out, nothing to download",
       {.page_url = kSitePage, .offered = kLink, .on_link = true, .link_url = "javascript:alert(1)"},
       main, {"copy-link"}},
      {"a link without a new-window item still gets the browser, before the link's items",
       {.page_url = kSitePage, .offered = {I::Copy, I::Separator, I::OpenLink, I::CopyLinkAddress},
        .on_link = true, .selection = true, .link_url = "https://elsewhere.example/"},
       main_link, {"copy", "-", "shell:Open Link in Browser", "copy-link"}},
      {"a linked image in a pop-up: link and image items, no new windows",
       {.page_url = "https://accounts.example/login", .offered = join({kLink, kImage}), .on_link = true,
        .on_image = true, .link_url = "https://elsewhere.example/", .image_url = "https://tessary.example/a.png"},
       popup_link,
       {"shell:Open Link in Browser", "download-link", "copy-link", "-", "download-image",
        "copy-image", "copy-image-address"}},
      {"a text field: editing and spelling kept whole",
       {.page_url = kSitePage, .offered = kEditable, .editable = true}, main,
       {"guess", "guess", "-", "ignore-spelling", "learn-spelling", "-", "cut", "copy", "paste", "paste-plain",
        "delete", "-", "select-all", "-", "input-methods", "unicode"}},
      {"a selection: Copy, the frame's new window gone with its separator",
       {.page_url = kSitePage, .offered = kSelection, .selection = true}, main, {"copy"}},
      {"media: controls, copying and downloads stay, new windows go",
       {.page_url = kSitePage,
        .offered = {I::MediaPlay, I::Separator, I::OpenVideoInNewWindow, I::CopyVideoAddress, I::DownloadVideo},
        .on_media = true, .media_url = "blob:https://tessary.example/0b5c"},
       main, {"play", "-", "copy-video-address", "download-video"}},
      {"the panel: text editing, no history, no Reload",
       {.page_url = "tessary-shell://app/quick.html", .offered = join({{I::Cut, I::Copy, I::Paste}, kPlain}),
        .editable = true},
       panel, {"cut", "copy", "paste", "-", "stop"}},
      {"items the shell does not know go; separators never lead, trail or double",
       {.page_url = kSitePage, .offered = {I::Separator, I::Other, I::Separator, I::Copy, I::Separator, I::Other,
                                           I::Separator}},
       main, {"copy"}},
      {"nothing left: an empty menu",
       {.page_url = kConnectPage, .offered = {I::Back, I::Forward, I::Separator, I::OpenImageInNewWindow}}, main,
       {}},
  };
  // The same request goes to the filter and to shown(), because the entries index into its offered
  // list. EXPECT lets the remaining rows run after a failure, and the row's text tells which one
  // failed.
  for (const auto& c : cases)
    EXPECT_EQ(shown(c.request, page::context_menu(c.request, c.situation)), c.menu) << c.what;
}

// Runs one table of addresses through the three download items and through page::downloadable, so
// the menu and the predicate cannot drift apart unnoticed. The upper-case rows show that the
// scheme is matched without regard to case, both when it is accepted and when it is refused.
TEST(ContextMenu, DownloadsOnlyOfTheWebsOrThePagesOwnData) {
  // Each source as a link, an image and a video's address; true: the download item stays.
  const std::pair<std::string, bool> sources[] = {
      {"https://tessary.example/files/report.pdf?x=1", true},
      {"http://tessary.example/a.txt", true},
      {"HTTPS://TESSARY.EXAMPLE/A", true},
      {"data:text/plain,hello", true},
      {"blob:https://tessary.example/5d1e7a", true},
      {"file:///etc/passwd", false},
      {"FILE:///dev/zero", false},
      {"file://localhost/home/user/.ssh/id_ed25519", false},
      {"javascript:alert(1)", false},
      {"about:blank", false},
      {"tessary-shell://app/connect.html", false},
      {"ftp://files.example/a.txt", false},
      {"tessary://chat/1", false},
      {"/relative/path.txt", false},  // the view always gives absolute URLs: anything else is refused
      {"", false},
  };
  for (const auto& [source, kept] : sources) {
    // The three requests differ in which address field carries the source, because each download
    // item is judged by its own field.
    const ContextMenuRequest link{.page_url = kSitePage, .offered = kLink, .on_link = true, .link_url = source};
    const ContextMenuRequest image{.page_url = kSitePage, .offered = kImage, .on_image = true, .image_url = source};
    const ContextMenuRequest video{.page_url = kSitePage, .offered = {I::CopyVideoAddress, I::DownloadVideo},
                                   .on_media = true, .media_url = source};
    // Looks for a single item instead of comparing whole menus, so these checks depend only on the
    // item in question.
    const auto has = [](const std::vector<std::string>& menu, const std::string& item) {
      return std::ranges::find(menu, item) != menu.end();
    };
    const auto link_menu = shown(link, page::context_menu(link, {}));
    EXPECT_EQ(has(link_menu, "download-link"), kept) << source;
    EXPECT_TRUE(has(link_menu, "copy-link")) << source;  // copying the address is always fine
    EXPECT_EQ(has(shown(image, page::context_menu(image, {})), "download-image"), kept) << source;
    EXPECT_EQ(has(shown(video, page::context_menu(video, {})), "download-video"), kept) << source;
    // Asks the predicate directly, so a row where it disagrees with the menu shows up as a failure
    // of one and not the other.
    EXPECT_EQ(page::downloadable(source), kept) << source;
  }
  // The link's address decides the link's item, the image's the image's: a linked image with a
  // file: link and a web image keeps only the image's download.
  const ContextMenuRequest both{.page_url = kSitePage, .offered = join({kLink, kImage}), .on_link = true,
                                .on_image = true, .link_url = "file:///etc/passwd",
                                .image_url = "https://tessary.example/a.png"};
  // From the link's group only the address copy survives: the file: link loses its download and
  // gets no browser item. The separator stays because items remain on both sides of it.
  EXPECT_EQ(shown(both, page::context_menu(both, {})),
            (std::vector<std::string>{"copy-link", "-", "download-image", "copy-image", "copy-image-address"}));
  // Only the scheme comes back, without the path or the query; text that has none gives a fixed
  // phrase instead.
  EXPECT_EQ(page::scheme_of("file:///etc/passwd?secret=1"), "file");
  EXPECT_EQ(page::scheme_of("no url"), "no URL");
}

TEST(ContextMenu, ShellItemsTakeThePlaceOfTheItemTheyStandFor) {
  const ContextMenuRequest request{.page_url = kSitePage, .offered = join({kLink, kPlain}), .on_link = true,
                                   .link_url = "https://elsewhere.example/"};
  // Kept as optionals so that a shell item without a place would show up in the comparison instead
  // of being lost.
  std::vector<std::optional<std::size_t>> stands_for;
  // The joined list puts the link items at 0 to 3, the separator at 4 and the plain items at 5 to
  // 8. Stop, at 7, remains an offered item and therefore adds nothing here.
  for (const auto& e : page::context_menu(request, {.link_leaves_shell = true}))
    if (const auto* s = std::get_if<ContextMenuEntry::Shell>(&e.item)) stands_for.push_back(s->in_place_of);
  // Open Link in Browser for the new window (1), Back (5), Forward (6), Reload (8).
  EXPECT_THAT(stands_for, ElementsAre(1u, 5u, 6u, 8u));
  // Added where nothing stood: a place of its own.
  const ContextMenuRequest bare{.page_url = kSitePage, .offered = {I::CopyLinkAddress}, .on_link = true,
                                .link_url = "https://elsewhere.example/"};
  const auto menu = page::context_menu(bare, {.link_leaves_shell = true});
  // Has to stop the test on failure, since menu[0] is read next.
  ASSERT_EQ(menu.size(), 2u);
  // std::get throws if the first entry is an offered item, so this also checks that the browser
  // item comes before the copy item.
  EXPECT_EQ(std::get<ContextMenuEntry::Shell>(menu[0].item).in_place_of, std::nullopt);
}

TEST(ContextMenu, BuiltinPages) {
  EXPECT_TRUE(page::builtin_page(kConnectPage));
  EXPECT_TRUE(page::builtin_page("tessary-shell://app/quick.html"));
  EXPECT_FALSE(page::builtin_page(kSitePage));
  EXPECT_FALSE(page::builtin_page(""));
  EXPECT_FALSE(page::builtin_page("about:blank"));
}

// The windows' handlers ---------------------------------------------------------------------------

ContextMenuRequest on_link(const std::string& label, const std::string& link) {
  return {.window_label = label, .page_url = kSitePage, .offered = kLink, .on_link = true, .link_url = link};
}

// Goes by the command and not by the label, so rewording the item does not affect the tests that
// use this.
bool offers_browser(const std::vector<ContextMenuEntry>& menu) {
  return std::ranges::any_of(menu, [](const ContextMenuEntry& e) {
    const auto* s = std::get_if<ContextMenuEntry::Shell>(&e.item);
    return s && s->command == ContextCommand::OpenLinkInBrowser;
  });
}

// Here the window's handler works out for itself whether the link may leave, unlike the table
// above where the situation is given. The schemes differ from those for downloads: mailto: opens
// outside but is not downloadable, while data: is the other way round.
TEST(ContextMenu, OpenLinkInBrowserFollowsThePopupPolicysSchemes) {
  fake::FakeApp app;
  connect::Loop loop;
  popups::Labels labels;
  ASSERT_TRUE(main_window::build_main_window(app, loop, labels));
  const auto& spec = app.fake_shell().fake(window_labels::kMain)->spec();
  // Both handlers must be set before the loops below call them.
  ASSERT_TRUE(spec.on_context_menu && spec.on_context_command);
  for (const std::string link : {"https://elsewhere.example/a?q=1", "http://x.example/", "mailto:a@b.example"}) {
    const auto request = on_link("main", link);
    EXPECT_TRUE(offers_browser(spec.on_context_menu(request))) << link;
    // The command carries no address of its own; the link to open is taken from the request that
    // is passed with it.
    spec.on_context_command(ContextCommand::OpenLinkInBrowser, request);
  }
  EXPECT_THAT(app.fake_url_opener().opened(),
              ElementsAre("https://elsewhere.example/a?q=1", "http://x.example/", "mailto:a@b.example"));
  for (const std::string link : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "not a url"}) {
    const auto request = on_link("main", link);
    EXPECT_FALSE(offers_browser(spec.on_context_menu(request))) << link;
    // Even when asked: the policy refuses to hand it on.
    spec.on_context_command(ContextCommand::OpenLinkInBrowser, request);
  }
  // The three links from the first loop are still the only ones: the four refused ones added
  // nothing.
  EXPECT_EQ(app.fake_url_opener().opened().size(), 3u);
}

// Building a window has to attach both handlers, and each kind of window must filter by its own
// rules: the same offered list gives history and Reload on the site's page, Reload alone on the
// connect page and neither in the quick window.
TEST(ContextMenu, EveryWindowOfTheShellFiltersItsMenu) {
  fake::FakeApp app;
  connect::Loop loop;
  popups::Labels labels;
  ASSERT_TRUE(main_window::build_main_window(app, loop, labels));
  ASSERT_TRUE(quick::build(app));
  // A pop-up as the policy builds it, for a page on the site's host.
  auto answer = popups::on_new_window(app, labels, site::start_url().href(), {});
  ASSERT_TRUE(answer);
  // The label is copied before the window is moved into create_window, because the moved-from
  // object can no longer be relied on for it.
  const std::string popup = answer.window->label;
  ASSERT_TRUE(app.shell().create_window(std::move(*answer.window)));
  struct Case {
    std::string label;
    std::string page;
    std::vector<std::string> menu;
  };
  const Case cases[] = {
      {"main", kSitePage, {"shell:Back", "shell:Forward", "stop", "shell:Reload"}},
      {"main", kConnectPage, {"stop", "shell:Reload"}},
      {popup, kSitePage, {"shell:Back", "shell:Forward", "stop", "shell:Reload"}},
      {"quick", "tessary-shell://app/quick.html", {"stop"}},
  };
  for (const auto& c : cases) {
    auto window = app.fake_shell().fake(c.label);
    ASSERT_TRUE(window) << c.label;
    ASSERT_TRUE(window->spec().on_context_menu && window->spec().on_context_command) << c.label;
    // The inspector is offered in every row and expected in none, so the separator in front of it
    // must disappear each time too.
    const ContextMenuRequest request{.window_label = c.label, .page_url = c.page, .offered = kPlainInspect};
    EXPECT_EQ(shown(request, window->spec().on_context_menu(request)), c.menu) << c.label << " " << c.page;
  }
}

TEST(ContextMenu, MainWindowsReloadGoesThroughTheConnectLoop) {
  // Set before the app and the window are built, so they see the overridden address, and restored
  // last because locals are destroyed in reverse order.
  test::EnvOverride env("http://127.0.0.1:8123/chat");
  fake::FakeApp app;
  connect::Loop loop;
  popups::Labels labels;
  ASSERT_TRUE(main_window::build_main_window(app, loop, labels));
  auto main = app.fake_shell().fake(window_labels::kMain);
  main->set_url("http://127.0.0.1:8123/chat");
  // The probe's answer must be queued before the command is sent, since the probe may run as soon
  // as the handler is called.
  app.fake_http().script({200});
  main->spec().on_context_command(ContextCommand::Reload, {.window_label = "main", .page_url = kSitePage});
  // A probe first, then the page's reload.
  ASSERT_TRUE(main->wait_for_call("reload", std::chrono::seconds(5)));
  // Exactly one probe, on the page's own origin with the path replaced: /chat becomes /robots.txt.
  EXPECT_THAT(app.fake_http().requests(), ElementsAre("http://127.0.0.1:8123/robots.txt"));
  // The local pointer counts as one owner, so this waits until at most one other is left. Only
  // then is the loop asked whether it is still connecting; asking earlier could catch it at work.
  ASSERT_TRUE(test::wait_until([&] { return main.use_count() <= 2; }));
  EXPECT_FALSE(loop.connecting());
}

TEST(ContextMenu, HistoryAndReloadActOnTheWindowThatAsked) {
  fake::FakeApp app;
  connect::Loop loop;
  popups::Labels labels;
  ASSERT_TRUE(main_window::build_main_window(app, loop, labels));
  // This window is created without handlers, so its commands are given to
  // context_menu::on_context_command directly.
  ASSERT_TRUE(app.shell().create_window({.label = "popup-0", .url = "about:blank"}));
  auto main = app.fake_shell().fake("main");
  auto popup = app.fake_shell().fake("popup-0");
  // Drops whatever building the window recorded, so that the exact comparison at the end sees only
  // the calls made below.
  main->clear_calls();
  const ContextMenuRequest in_popup{.window_label = "popup-0", .page_url = kSitePage};
  for (auto command : {ContextCommand::Back, ContextCommand::Forward, ContextCommand::Reload})
    context_menu::on_context_command(app, command, in_popup);
  // History goes through a script in the page, while Reload is a call on the window itself. Unlike
  // in the main window, no probe is scripted or needed here.
  EXPECT_THAT(popup->calls(), ElementsAre("eval:history.back()", "eval:history.forward()", "reload"));
  main->spec().on_context_command(ContextCommand::Back, {.window_label = "main", .page_url = kSitePage});
  // The single call also proves that the three commands for the pop-up did not reach the main
  // window.
  EXPECT_THAT(main->calls(), ElementsAre("eval:history.back()"));
  // A window gone by the time its item is chosen: nothing.
  context_menu::on_context_command(app, ContextCommand::Back, {.window_label = "popup-9"});
  EXPECT_THAT(app.fake_url_opener().opened(), IsEmpty());
}

}  // namespace
}  // namespace tessary
