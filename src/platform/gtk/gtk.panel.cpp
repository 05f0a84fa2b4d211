#include "platform/gtk/gtk.panel.h"

#include <numbers>

namespace tessary::gtk {
namespace {

// How much of the desktop shows through the material, and its hairline edge.
constexpr double kMaterialAlpha = 0.86;
constexpr double kEdgeAlpha = 0.12;

// Inset by half a pixel, so the one-pixel edge stroked along it falls on whole pixels.
void rounded_rectangle(cairo_t* cr, double width, double height, double radius) {
  constexpr double quarter = std::numbers::pi / 2;
  const double left = 0.5;
  const double top = 0.5;
  const double right = width - 0.5;
  const double bottom = height - 0.5;
  cairo_new_sub_path(cr);
  cairo_arc(cr, right - radius, top + radius, radius, -quarter, 0);
  cairo_arc(cr, right - radius, bottom - radius, radius, 0, quarter);
  cairo_arc(cr, left + radius, bottom - radius, radius, quarter, 2 * quarter);
  cairo_arc(cr, left + radius, top + radius, radius, 2 * quarter, 3 * quarter);
  cairo_close_path(cr);
}

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer radius_data) {
  // The theme's own window colours: light or dark as the desktop is.
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  GdkRGBA background{1, 1, 1, 1};
  GdkRGBA edge{0, 0, 0, 1};
  gtk_style_context_lookup_color(style, "theme_bg_color", &background);
  gtk_style_context_lookup_color(style, "theme_fg_color", &edge);
  const bool blended = blends_alpha(widget);
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  const double radius = blended ? GPOINTER_TO_INT(radius_data) : 0;

  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  rounded_rectangle(cr, width, height, radius);
  cairo_set_source_rgba(cr, background.red, background.green, background.blue, blended ? kMaterialAlpha : 1.0);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, edge.red, edge.green, edge.blue, kEdgeAlpha);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
  return FALSE;  // the page is drawn on top
}

}  // namespace

bool blends_alpha(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  return gdk_screen_is_composited(screen) && gtk_widget_get_visual(window) == gdk_screen_get_rgba_visual(screen);
}

void make_panel(GtkWindow* window) {
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
}

void draw_background_effect(GtkWindow* window, platform::BackgroundEffect effect) {
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(draw), GINT_TO_POINTER(effect.corner_radius));
  // The material changes with the compositor; so must the corners.
  g_signal_connect_object(gtk_widget_get_screen(GTK_WIDGET(window)), "composited-changed",
                         G_CALLBACK(gtk_widget_queue_draw), window, G_CONNECT_SWAPPED);
}

}  // namespace tessary::gtk
