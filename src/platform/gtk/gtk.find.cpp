#include "platform/gtk/gtk.find.h"

namespace tessary::gtk {
namespace {

constexpr auto kFindOptions =
    static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
constexpr int kMargin = 8;

WebKitFindController* finder(GtkWidget* entry) {
  auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(entry), "tessary-view"));
  return webkit_web_view_get_find_controller(view);
}

void search(GtkSearchEntry* entry, gpointer) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (!text || !*text) return webkit_find_controller_search_finish(finder(GTK_WIDGET(entry)));
  webkit_find_controller_search(finder(GTK_WIDGET(entry)), text, kFindOptions, G_MAXUINT);
}

void next(GtkWidget* entry, gpointer) { webkit_find_controller_search_next(finder(entry)); }
void previous(GtkWidget* entry, gpointer) { webkit_find_controller_search_previous(finder(entry)); }

void close_bar(GtkSearchEntry* entry, gpointer bar) {
  webkit_find_controller_search_finish(finder(GTK_WIDGET(entry)));
  gtk_widget_hide(GTK_WIDGET(bar));
  auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(entry), "tessary-view"));
  gtk_widget_grab_focus(GTK_WIDGET(view));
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

}  // namespace

void show_find_bar(NativeWindow& n) {
  if (!n.find_bar) {
    GtkWidget* entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Find in page");
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 24);
    g_object_set_data(G_OBJECT(entry), "tessary-view", n.view);
    GtkWidget* bar = gtk_frame_new(nullptr);
    gtk_style_context_add_class(gtk_widget_get_style_context(bar), "app-notification");
    gtk_container_add(GTK_CONTAINER(bar), entry);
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
    gtk_overlay_add_overlay(n.overlay, bar);
    gtk_widget_show(entry);
    n.find_bar = bar;
    n.find_entry = entry;
  }
  gtk_widget_show(n.find_bar);
  gtk_widget_grab_focus(n.find_entry);
  // A bar opened again searches again for what it still holds.
  search(GTK_SEARCH_ENTRY(n.find_entry), nullptr);
}

}  // namespace tessary::gtk
