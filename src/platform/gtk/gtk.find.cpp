#include "platform/gtk/gtk.find.h"

#include "platform/find_state.h"
#include "support/i18n.h"

namespace tessary::gtk {
namespace {

constexpr auto kFindOptions =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
constexpr int kMargin = 8;

// What the bar keeps between WebKit's answers, on its search field: the current match, the
// number of matches, and the step the answer being waited for makes (0: a new search).
constexpr const char* kView = "tessary-view";
constexpr const char* kStateLabel = "tessary-find-state";
constexpr const char* kCurrent = "tessary-find-current";
constexpr const char* kTotal = "tessary-find-total";
constexpr const char* kStep = "tessary-find-step";
constexpr const char* kBar = "tessary-find-bar";

unsigned get_count(GtkWidget* entry, const char* key) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entry), key));
}

void set_count(GtkWidget* entry, const char* key, unsigned value) {
  g_object_set_data(G_OBJECT(entry), key, GUINT_TO_POINTER(value));
}

WebKitWebView* view_of(GtkWidget* entry) {
  return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(entry), kView));
}

// The current match is WebKit's selection, which it draws in the pale colour of an unfocused
// view while the keyboard is in the search field; while the bar is open it is drawn in a colour
// of its own, apart from the other matches' yellow.
constexpr const char* kCurrentMatchStyle =
    "::selection { background-color: #ff9632 !important; color: #000000 !important; }";
constexpr const char* kStyle = "tessary-find-style";

void mark_current_match(GtkWidget* entry, bool marked) {
  auto* content = webkit_web_view_get_user_content_manager(view_of(entry));
  auto* sheet = static_cast<WebKitUserStyleSheet*>(g_object_get_data(G_OBJECT(entry), kStyle));
  if (marked && !sheet) {
    sheet = webkit_user_style_sheet_new(kCurrentMatchStyle, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    g_object_set_data_full(G_OBJECT(entry), kStyle, sheet, reinterpret_cast<GDestroyNotify>(webkit_user_style_sheet_unref));
    webkit_user_content_manager_add_style_sheet(content, sheet);
  } else if (!marked && sheet) {
    webkit_user_content_manager_remove_style_sheet(content, sheet);
    g_object_set_data(G_OBJECT(entry), kStyle, nullptr);
  }
}

WebKitFindController* finder(GtkWidget* entry) { return webkit_web_view_get_find_controller(view_of(entry)); }

GtkWidget* state_label(GtkWidget* entry) {
  return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(entry), kStateLabel));
}

void show_state(GtkWidget* entry) {
  const unsigned total = get_count(entry, kTotal);
  gtk_label_set_text(GTK_LABEL(state_label(entry)),
                     platform::find_state_text(get_count(entry, kCurrent), total).c_str());
  gtk_widget_show(state_label(entry));
  // Nothing found: the field says so in the theme's error colour, as GTK's own search fields do.
  auto* style = gtk_widget_get_style_context(entry);
  if (total == 0)
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  else
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
}

void clear_state(GtkWidget* entry) {
  set_count(entry, kCurrent, 0);
  set_count(entry, kTotal, 0);
  gtk_widget_hide(state_label(entry));
  gtk_style_context_remove_class(gtk_widget_get_style_context(entry), GTK_STYLE_CLASS_ERROR);
}

void found(WebKitFindController*, guint match_count, gpointer data) {
  auto* entry = static_cast<GtkWidget*>(data);
  const auto step = static_cast<int>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(entry), kStep)));
  // Only a new search counts every match; a step to the next or previous one reports just the one
  // it went to.
  if (step == 0 || get_count(entry, kTotal) == 0) set_count(entry, kTotal, match_count);
  set_count(entry, kCurrent, platform::find_step(get_count(entry, kCurrent), get_count(entry, kTotal), step));
  show_state(entry);
}

void not_found(WebKitFindController*, gpointer data) {
  auto* entry = static_cast<GtkWidget*>(data);
  set_count(entry, kTotal, 0);
  set_count(entry, kCurrent, 0);
  show_state(entry);
}

void set_step(GtkWidget* entry, int step) { g_object_set_data(G_OBJECT(entry), kStep, GINT_TO_POINTER(step)); }

void search(GtkSearchEntry* entry, gpointer) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (!text || !*text) {
    clear_state(GTK_WIDGET(entry));
    return webkit_find_controller_search_finish(finder(GTK_WIDGET(entry)));
  }
  set_step(GTK_WIDGET(entry), 0);
  webkit_find_controller_search(finder(GTK_WIDGET(entry)), text, kFindOptions, G_MAXUINT);
}

void next(GtkWidget* entry, gpointer) {
  set_step(entry, +1);
  webkit_find_controller_search_next(finder(entry));
}

void previous(GtkWidget* entry, gpointer) {
  set_step(entry, -1);
  webkit_find_controller_search_previous(finder(entry));
}

void close_bar(GtkWidget* entry, gpointer bar) {
  webkit_find_controller_search_finish(finder(entry));
  clear_state(entry);
  mark_current_match(entry, false);
  gtk_widget_hide(GTK_WIDGET(bar));
  gtk_widget_grab_focus(GTK_WIDGET(view_of(entry)));
}

// Shift+Return goes back; GtkSearchEntry's "activate" only knows Return.
gboolean key_press(GtkWidget* entry, GdkEventKey* event, gpointer) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  if (enter && (event->state & GDK_SHIFT_MASK)) {
    previous(entry, nullptr);
    return TRUE;
  }
  return FALSE;
}

// A flat button with a symbolic icon that acts on the search field.
GtkWidget* bar_button(const char* icon, const char* tooltip, GCallback action, GtkWidget* entry) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tooltip);
  // A click leaves the keyboard in the field, so typing and Return go on searching.
  gtk_widget_set_focus_on_click(button, FALSE);
  g_signal_connect_swapped(button, "clicked", action, entry);
  return button;
}

void close_from_button(GtkWidget* entry) {
  auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(entry), kBar));
  close_bar(entry, bar);
}

}  // namespace

void show_find_bar(NativeWindow& n) {
  if (!n.find_bar) {
    GtkWidget* entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), i18n::tr("Find in page"));
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 24);
    g_object_set_data(G_OBJECT(entry), kView, n.view);
    GtkWidget* state = gtk_label_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(state), GTK_STYLE_CLASS_DIM_LABEL);
    gtk_widget_set_no_show_all(state, TRUE);
    g_object_set_data(G_OBJECT(entry), kStateLabel, state);

    GtkWidget* bar = gtk_frame_new(nullptr);
    g_object_set_data(G_OBJECT(entry), kBar, bar);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), state, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(row),
                       bar_button("go-up-symbolic", i18n::tr("Previous match"), G_CALLBACK(previous), entry),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row),
                       bar_button("go-down-symbolic", i18n::tr("Next match"), G_CALLBACK(next), entry),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row),
                       bar_button("window-close-symbolic", i18n::tr("Close"), G_CALLBACK(close_from_button), entry),
                       FALSE, FALSE, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), "app-notification");
    gtk_container_add(GTK_CONTAINER(bar), row);
    gtk_widget_set_halign(bar, GTK_ALIGN_END);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_widget_set_margin_top(bar, kMargin);
    gtk_widget_set_margin_end(bar, kMargin);
    g_signal_connect(entry, "search-changed", G_CALLBACK(search), nullptr);
    g_signal_connect(entry, "activate", G_CALLBACK(next), nullptr);
    g_signal_connect(entry, "next-match", G_CALLBACK(next), nullptr);
    g_signal_connect(entry, "previous-match", G_CALLBACK(previous), nullptr);
    g_signal_connect(entry, "stop-search", G_CALLBACK(close_bar), bar);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(key_press), nullptr);
    // WebKit's answers reach the bar for as long as its field lives.
    WebKitFindController* controller = webkit_web_view_get_find_controller(n.view);
    g_signal_connect_object(controller, "found-text", G_CALLBACK(found), entry, static_cast<GConnectFlags>(0));
    g_signal_connect_object(controller, "failed-to-find-text", G_CALLBACK(not_found), entry, static_cast<GConnectFlags>(0));
    gtk_overlay_add_overlay(n.overlay, bar);
    gtk_widget_show_all(row);
    n.find_bar = bar;
    n.find_entry = entry;
  }
  gtk_widget_show(n.find_bar);
  mark_current_match(n.find_entry, true);
  gtk_widget_grab_focus(n.find_entry);
  // A bar opened again searches again for what it still holds.
  search(GTK_SEARCH_ENTRY(n.find_entry), nullptr);
}

}  // namespace tessary::gtk
