/*
 * Turns calls on a window handle into GTK and WebKit calls on the window behind its label. Control
 * runs through with_native, which changes thread, finds the window and hands it to the method's
 * own operation. Many of these calls only ask for something that happens later, so success often
 * means the request was made. eval_with_result alone reports back afterwards, through its
 * callback.
 */
#include "platform/gtk/gtk.window.h"

#include <algorithm>

#include "platform/gtk/gtk.chrome.h"
#include "platform/gtk/gtk.find.h"
#include "platform/gtk/gtk.note.h"
#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {

using platform::Result;

// The operation gets its NativeWindow for the length of the call and must not keep it: the window
// can be gone by the next one.
template <class F>
auto GtkWindowHandle::with_native(F&& operation) -> decltype(operation(std::declval<NativeWindow&>())) {
  using R = decltype(operation(std::declval<NativeWindow&>()));
  // The operation is held by reference, as are the arguments that methods capture with [&]. This
  // works because run_on_ui returns the operation's own result, so it has finished before the
  // caller's frame goes.
  return run_on_ui([this, &operation]() -> R {
    NativeWindow* native = shell_.native(label_);
    if (!native) return platform::fail(platform::ErrorKind::Gone, "window closed");
    return operation(*native);
  });
}

Result<> GtkWindowHandle::show() {
  return with_native([this](NativeWindow& n) -> Result<> {
    shell_.return_to_kept_place(n);
    gtk_widget_show(GTK_WIDGET(n.window));
    return {};
  });
}

Result<> GtkWindowHandle::hide() {
  return with_native([](NativeWindow& n) -> Result<> {
    gtk_widget_hide(GTK_WIDGET(n.window));
    return {};
  });
}

Result<> GtkWindowHandle::unminimize() {
  return with_native([](NativeWindow& n) -> Result<> {
    gtk_window_deiconify(n.window);
    return {};
  });
}

Result<> GtkWindowHandle::set_focus() {
  return with_native([this](NativeWindow& n) -> Result<> {
    // Presenting shows a hidden window too.
    shell_.return_to_kept_place(n);
    gtk_window_present(n.window);
    return {};
  });
}

Result<> GtkWindowHandle::close() {
  return with_native([](NativeWindow& n) -> Result<> {
    // Asks as the window manager's close button does: a delete-event handler can still refuse, so
    // success does not mean the window is gone.
    gtk_window_close(n.window);
    return {};
  });
}

Result<> GtkWindowHandle::center() {
  return with_native([](NativeWindow& n) -> Result<> {
    gtk_window_set_position(n.window, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_position(n.window, GTK_WIN_POS_NONE);
    return {};
  });
}

Result<> GtkWindowHandle::set_title(const std::string& title) {
  return with_native([&](NativeWindow& n) -> Result<> {
    gtk_window_set_title(n.window, title.c_str());
    return {};
  });
}

Result<> GtkWindowHandle::set_position(platform::Position p) {
  return with_native([&](NativeWindow& n) -> Result<> {
    // GTK places windows in its logical unit; the core speaks physical pixels.
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(n.window)));
    // Integer division drops the remainder: at scale 2, a physical x of 301 becomes 150.
    gtk_window_move(n.window, p.x / scale, p.y / scale);
    return {};
  });
}

Result<> GtkWindowHandle::start_dragging() {
  return with_native([](NativeWindow& n) -> Result<> {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(n.window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return platform::fail("no pointer to drag with");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The drag starts from the pointer's place on the screen, as for a press of button 1, not from
    // coordinates within the window.
    gtk_window_begin_move_drag(n.window, 1, x, y, gtk_get_current_event_time());
    return {};
  });
}

Result<> GtkWindowHandle::toggle_maximize() {
  return with_native([](NativeWindow& n) -> Result<> {
    // This is the state the window manager last reported, so two calls in quick succession can
    // both take the same branch.
    if (gtk_window_is_maximized(n.window))
      gtk_window_unmaximize(n.window);
    else
      gtk_window_maximize(n.window);
    return {};
  });
}

Result<bool> GtkWindowHandle::is_visible() {
  // Tells whether the window was shown, not whether it can be seen: a minimized or covered one
  // still answers true.
  return with_native([](NativeWindow& n) -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(n.window)); });
}

Result<bool> GtkWindowHandle::is_focused() {
  return with_native([](NativeWindow& n) -> Result<bool> { return gtk_window_has_toplevel_focus(n.window); });
}

Result<platform::Size> GtkWindowHandle::outer_size() {
  return with_native([](NativeWindow& n) -> Result<platform::Size> {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(n.window));
    // There is no GdkWindow before the widget is realized. create_window realizes a panel early,
    // so a panel can answer before it is first shown.
    if (!gdk) return platform::fail("window not realized");
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    // Frame extents are in GTK's logical unit; the core speaks physical pixels.
    const int scale = gdk_window_get_scale_factor(gdk);
    return platform::Size{frame.width * scale, frame.height * scale};
  });
}

Result<std::string> GtkWindowHandle::url() {
  return with_native([](NativeWindow& n) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(n.view);
    // A std::string cannot be built from null. An address that is blank but not null still
    // succeeds, as an empty string.
    if (!uri) return platform::fail("no page loaded");
    return std::string(uri);
  });
}

Result<> GtkWindowHandle::eval(const std::string& script) {
  return with_native([&](NativeWindow& n) -> Result<> {
    // No callback is given, so an error thrown by the script is not reported here;
    // eval_with_result is the way to learn of one.
    webkit_web_view_evaluate_javascript(n.view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

// Failure has two ways out: if the window is gone, the returned Result says so and done is never
// called; once the script is handed over, its outcome goes to done.
Result<> GtkWindowHandle::eval_with_result(const std::string& script,
                                           std::function<void(Result<std::string>)> done) {
  return with_native([&](NativeWindow& n) -> Result<> {
    using Done = std::function<void(Result<std::string>)>;
    auto callback = +[](GObject* source, GAsyncResult* result, gpointer data) {
      // Takes back the ownership released into the call below, so the callback is freed on both
      // return paths.
      std::unique_ptr<Done> finish(static_cast<Done*>(data));
      GError* raw = nullptr;
      g_object_ptr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
      g_error_ptr error(raw);
      if (!value) return (*finish)(platform::fail(error ? error->message : "no result"));
      // The result arrives as JSON text: a string comes with its quotes, and undefined has no JSON
      // form and gives the failure.
      g_chars json(jsc_value_to_json(value.get(), 0));
      (*finish)(json ? Result<std::string>(json.get()) : platform::fail("the result is not JSON"));
    };
    webkit_web_view_evaluate_javascript(n.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, callback, std::make_unique<Done>(std::move(done)).release());
    return {};
  });
}

Result<> GtkWindowHandle::set_title_bar_style(platform::TitleBarStyle style) {
  return with_native([&](NativeWindow& n) -> Result<> { return apply_title_bar_style(n, style); });
}

Result<> GtkWindowHandle::set_unified_toolbar(bool installed) {
  return with_native([&](NativeWindow& n) -> Result<> { return apply_unified_toolbar(n, installed); });
}

Result<> GtkWindowHandle::set_urgent(bool urgent) {
  return with_native([urgent](NativeWindow& n) -> Result<> {
    gtk_window_set_urgency_hint(n.window, urgent);
    return {};
  });
}

Result<> GtkWindowHandle::navigate(const std::string& url) {
  return with_native([&](NativeWindow& n) -> Result<> {
    // Only starts the load; its progress reaches the window's on_page_load through the view's
    // signals.
    webkit_web_view_load_uri(n.view, url.c_str());
    return {};
  });
}

Result<> GtkWindowHandle::reload() {
  return with_native([](NativeWindow& n) -> Result<> {
    webkit_web_view_reload(n.view);
    return {};
  });
}

Result<double> GtkWindowHandle::zoom() {
  return with_native([](NativeWindow& n) -> Result<double> { return webkit_web_view_get_zoom_level(n.view); });
}

Result<> GtkWindowHandle::set_zoom(double level) {
  return with_native([level](NativeWindow& n) -> Result<> {
    // Written as a negation so that NaN is refused along with 0 and negative levels: every
    // comparison with NaN is false.
    if (!(level > 0)) return platform::fail("invalid zoom level");
    webkit_web_view_set_zoom_level(n.view, level);  // the shell's "notify::zoom-level" saves it
    return {};
  });
}

Result<> GtkWindowHandle::show_find_bar() {
  return with_native([](NativeWindow& n) -> Result<> {
    // The gtk:: is needed: unqualified, the name would find this class's own method, which takes
    // no window.
    gtk::show_find_bar(n);
    return {};
  });
}

Result<> GtkWindowHandle::show_note(const std::string& text, std::chrono::milliseconds shown_for) {
  return with_native([&](NativeWindow& n) -> Result<> {
    gtk::show_note(n, text, shown_for);
    return {};
  });
}

}  // namespace tessary::gtk
