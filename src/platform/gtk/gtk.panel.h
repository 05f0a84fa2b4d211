#pragma once
// What makes a window a floating panel on GTK: the window-type and skip hints, and the
// translucent rounded material drawn behind its transparent page.
#include <gtk/gtk.h>

#include "platform/window_shell.h"

namespace tessary::gtk {

// A utility window: above the normal layer where asked, out of the task bar and the pager.
void make_panel(GtkWindow* window);

// Paints the material behind the window's children. Where no compositor blends windows, the
// material is opaque and square: transparent corners would show as black.
// Whether a compositor blends this window's alpha with what lies behind it.
bool blends_alpha(GtkWidget* window);

void draw_background_effect(GtkWindow* window, platform::BackgroundEffect effect);

}  // namespace tessary::gtk
