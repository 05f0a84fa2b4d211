/*
 * Reads and sets the X11 active window through _NET_ACTIVE_WINDOW on the root window: the property
 * names the active window, and a client message of the same name asks for another. Windows are
 * plain X ids with 0 for none, so an id may outlive its window, and the X calls run inside error
 * traps. Off X11 the lookups give 0 and activation succeeds without doing anything.
 */
#include "platform/gtk/gtk.focus.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tessary::gtk {
namespace {

GdkDisplay* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? display : nullptr;
}

}  // namespace

unsigned long active_x11_window() {
  GdkDisplay* display = x11_display();
  if (!display) return 0;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  // Offset 0 and length 1 ask for a single 32-bit item, one window id. A missing property also
  // returns Success, with type None, so the status alone proves nothing.
  const int status = XGetWindowProperty(x, DefaultRootWindow(x),
                                        gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW"),
                                        0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  unsigned long active = 0;
  // Format 32 properties come back as longs, whatever the platform's long size.
  if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data)
    active = static_cast<unsigned long>(*reinterpret_cast<long*>(data));
  if (data) XFree(data);
  return active;
}

unsigned long x11_id(GtkWindow* window) {
  // Null until the widget is realized, which gives 0.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_window_get_xid(gdk) : 0;
}

platform::Result<> activate_x11_window(unsigned long window) {
  GdkDisplay* display = x11_display();
  if (!display || !window) return {};
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes;
  // This waits for the server's reply, so a window already gone shows up here and no message is
  // sent.
  const bool exists = XGetWindowAttributes(x, window, &attributes) != 0;
  if (exists) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // Source 2: the request comes from the user's own action (dismissing the panel), not from
    // an application asking for attention, so the window manager's focus-stealing guard does
    // not hold it back.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = static_cast<long>(gdk_x11_display_get_user_time(display));
    event.xclient.data.l[2] = 0;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
  }
  // The pop comes first in the condition because it must run on both paths. An error for a window
  // that did not exist is expected and counts as success.
  if (gdk_x11_display_error_trap_pop(display) != 0 && exists)
    return platform::fail("the window manager could not be asked to activate the window");
  return {};
}

}  // namespace tessary::gtk
