#pragma once
// A widget's own look: a style class with the rules for it, given to that widget alone (the
// application's priority, over the theme).
#include <gtk/gtk.h>

#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {

inline void style_with(GtkWidget* widget, const char* css_class, const char* css) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_style_context_add_class(style, css_class);
  g_object_ptr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace tessary::gtk
