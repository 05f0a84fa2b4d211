#include "platform/gtk/gtk.key_capture.h"

#include <cstring>

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace tessary::gtk {

KeyCapture::~KeyCapture() { end(); }

bool KeyCapture::begin(GtkWindow* target, guint32 time) {
#ifdef GDK_WINDOWING_X11
  end();
  GdkDisplay* display = gdk_display_get_default();
  if (!target || !display || !GDK_IS_X11_DISPLAY(display) || gtk_window_is_active(target)) return false;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // Made by the client that holds the press's passive grab, the request turns that grab into an
  // active one, which the release of the key no longer ends; being asynchronous, it also thaws
  // the keyboard the passive grab froze, so the keys typed since the press come here.
  const int grabbed = XGrabKeyboard(xdisplay, DefaultRootWindow(xdisplay), False, GrabModeAsync, GrabModeAsync,
                                    time);
  if (grabbed != GrabSuccess) return false;
  target_ = target;
  g_object_add_weak_pointer(G_OBJECT(target_), reinterpret_cast<gpointer*>(&target_));
  gdk_window_add_filter(nullptr, on_event, this);
  filtering_ = true;
  limit_.reset(g_timeout_add(static_cast<guint>(kFocusLimit.count()), on_limit, this));
  return true;
#else
  (void)target;
  (void)time;
  return false;
#endif
}

void KeyCapture::end() {
#ifdef GDK_WINDOWING_X11
  if (!filtering_) return;
  gdk_window_remove_filter(nullptr, on_event, this);
  filtering_ = false;
  limit_.reset();
  end_.reset();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XUngrabKeyboard(xdisplay, CurrentTime);
  // Keys typed before the release may still wait in Xlib's queue, where the filter no longer
  // sees them: once the server has answered, every one of them is in the queue, ahead of the
  // keys that come to the window itself from now on.
  XSync(xdisplay, False);
  XEvent late;
  while (XCheckIfEvent(xdisplay, &late, +[](Display*, XEvent* event, XPointer) -> Bool {
    return (event->type == KeyPress || event->type == KeyRelease) &&
           event->xkey.window == DefaultRootWindow(event->xkey.display);
  }, nullptr))
    keep(&late);
  GtkWindow* target = target_;
  if (target) g_object_remove_weak_pointer(G_OBJECT(target), reinterpret_cast<gpointer*>(&target_));
  target_ = nullptr;
  // A target dismissed meanwhile (the shortcut pressed again) has no use for the keys.
  if (target && gtk_widget_get_visible(GTK_WIDGET(target))) hand_over(*target);
  kept_.clear();
#endif
}

void KeyCapture::keep(const void* x_key_event) {
#ifdef GDK_WINDOWING_X11
  const auto* event = static_cast<const XEvent*>(x_key_event);
  const XKeyEvent& key = event->xkey;
  kept_.push_back({.press = event->type == KeyPress, .time = static_cast<guint32>(key.time), .state = key.state,
                   .keycode = key.keycode});
#else
  (void)x_key_event;
#endif
}

bool KeyCapture::target_has_x_focus() const {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = target_ ? gtk_widget_get_window(GTK_WIDGET(target_)) : nullptr;
  if (!window) return false;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(GDK_WINDOW_XDISPLAY(window), &focus, &revert);
  return focus == GDK_WINDOW_XID(window);
#else
  return false;
#endif
}

GdkFilterReturn KeyCapture::on_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
#ifdef GDK_WINDOWING_X11
  auto* self = static_cast<KeyCapture*>(data);
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == KeyPress || event->type == KeyRelease) {
    // The grab is on the root window: every key event while it holds is one of these.
    self->keep(event);
    return GDK_FILTER_REMOVE;
  }
  // Focus events (core or XInput 2) and the window manager's property changes come when the
  // focus moves; the end waits for the loop, outside this filter.
  const bool may_have_moved = event->type == FocusIn || event->type == GenericEvent || event->type == PropertyNotify;
  if (may_have_moved && !self->end_.held() && self->target_has_x_focus())
    self->end_.reset(g_idle_add_full(G_PRIORITY_HIGH, +[](gpointer capture) -> gboolean {
      static_cast<KeyCapture*>(capture)->end_.ended();
      static_cast<KeyCapture*>(capture)->end();
      return G_SOURCE_REMOVE;
    }, self, nullptr));
  return GDK_FILTER_CONTINUE;
#else
  (void)xevent;
  (void)data;
  return GDK_FILTER_CONTINUE;
#endif
}

gboolean KeyCapture::on_limit(gpointer self) {
  auto* capture = static_cast<KeyCapture*>(self);
  capture->limit_.ended();
  capture->end();
  return G_SOURCE_REMOVE;
}

void KeyCapture::hand_over(GtkWindow& target) const {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(&target));
  if (!window || kept_.empty()) return;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (const auto& kept : kept_) {
    GdkEvent* event = gdk_event_new(kept.press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.time = kept.time;
    auto state = static_cast<GdkModifierType>(kept.state);
    const int group = gdk_x11_keymap_get_group_for_state(keymap, kept.state);
    guint keyval = 0;
    gdk_keymap_translate_keyboard_state(keymap, kept.keycode, state, group, &keyval, nullptr, nullptr, nullptr);
    gdk_keymap_add_virtual_modifiers(keymap, &state);
    event->key.state = state;
    event->key.keyval = keyval;
    event->key.hardware_keycode = static_cast<guint16>(kept.keycode);
    event->key.group = static_cast<guint8>(group);
    event->key.is_modifier = gdk_x11_keymap_key_is_modifier(keymap, kept.keycode) ? 1 : 0;
    gchar text[8] = {};
    if (const gunichar character = gdk_keyval_to_unicode(keyval); character != 0 && kept.press)
      g_unichar_to_utf8(character, text);
    event->key.string = g_strdup(text);
    event->key.length = static_cast<gint>(std::strlen(text));
    if (keyboard) {
      gdk_event_set_device(event, keyboard);
      gdk_event_set_source_device(event, keyboard);
    }
    // Queued, so they come before the keys the X server sends from now on.
    gdk_display_put_event(display, event);
    gdk_event_free(event);
  }
#else
  (void)target;
#endif
}

}  // namespace tessary::gtk
