#include "platform/gtk/gtk.note.h"

#include <algorithm>

#include "platform/gtk/gtk.css.h"

namespace tessary::gtk {
namespace {

constexpr guint kFadeMs = 200;
// The dark, slightly translucent look of on-screen displays, whatever the theme: readable over a
// light page and a dark one alike.
constexpr const char* kNoteCss =
    ".tessary-note { background-color: rgba(20, 20, 20, 0.85); color: white; padding: 10px 22px;"
    " border-radius: 10px; font-size: 1.6em; font-weight: bold; }";

GtkWidget* build_note(NativeWindow& n) {
  GtkWidget* label = gtk_label_new(nullptr);
  style_with(label, "tessary-note", kNoteCss);

  GtkWidget* revealer = gtk_revealer_new();
  gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_CROSSFADE);
  gtk_revealer_set_transition_duration(GTK_REVEALER(revealer), kFadeMs);
  gtk_container_add(GTK_CONTAINER(revealer), label);
  gtk_widget_set_halign(revealer, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(revealer, GTK_ALIGN_CENTER);
  gtk_overlay_add_overlay(n.overlay, revealer);
  // Clicks and scrolling go to the page underneath, as if the note were not there.
  gtk_overlay_set_overlay_pass_through(n.overlay, revealer, TRUE);
  gtk_widget_show(label);
  gtk_widget_show(revealer);
  n.note_label = label;
  return revealer;
}

}  // namespace

void show_note(NativeWindow& n, const std::string& text, std::chrono::milliseconds shown_for) {
  if (!n.note) n.note = build_note(n);
  gtk_label_set_text(GTK_LABEL(n.note_label), text.c_str());
  gtk_revealer_set_reveal_child(GTK_REVEALER(n.note), TRUE);
  const auto delay = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(shown_for.count(), 0, G_MAXUINT));
  // The window owns the timer: it is removed with the window, so `n` outlives every run of it.
  n.note_timer.reset(g_timeout_add(delay, +[](gpointer data) -> gboolean {
    auto* native = static_cast<NativeWindow*>(data);
    native->note_timer.ended();
    gtk_revealer_set_reveal_child(GTK_REVEALER(native->note), FALSE);
    return G_SOURCE_REMOVE;
  }, &n));
}

}  // namespace tessary::gtk
