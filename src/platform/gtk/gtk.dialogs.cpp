#include "platform/gtk/gtk.dialogs.h"

#include <memory>
#include <utility>

#include <gtk/gtk.h>

#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

// What a shown dialog keeps until it is answered; owned by the dialog widget.
struct Pending {
  std::function<void(bool)> completion;
  platform::TaskPool* completions;
};

GtkMessageType message_type(platform::DialogKind kind) {
  switch (kind) {
    case platform::DialogKind::Warning: return GTK_MESSAGE_WARNING;
    case platform::DialogKind::Error: return GTK_MESSAGE_ERROR;
    case platform::DialogKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const bool affirmative = response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK;
  if (pending->completion)
    pending->completions->spawn([completion = std::move(pending->completion), affirmative] {
      completion(affirmative);
    });
  pending->completion = nullptr;  // a dialog answers once
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_now(const platform::MessageDialog& spec, GtkWindow* parent, std::unique_ptr<Pending> pending) {
  // Over the window the dialog is about, and modal to it, only while that window is on screen:
  // a dialog tied to a hidden window may never be shown.
  if (parent && !gtk_widget_get_visible(GTK_WIDGET(parent))) parent = nullptr;
  GtkWidget* widget = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                                             message_type(spec.kind),
                                             spec.buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK,
                                             "%s", spec.text.c_str());
  GtkDialog* dialog = GTK_DIALOG(widget);
  gtk_window_set_title(GTK_WINDOW(widget), spec.title.c_str());
  if (spec.buttons) {
    gtk_dialog_add_button(dialog, spec.buttons->cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(dialog, spec.buttons->affirmative.c_str(), GTK_RESPONSE_ACCEPT);
    // Return presses the default button: the affirmative one, as on the other desktops, unless
    // the caller asks for the cautious one. Escape always cancels.
    const gint default_response = spec.buttons->cancel_is_default ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT;
    gtk_dialog_set_default_response(dialog, default_response);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(dialog, default_response));
  }
  // The dialog owns its pending answer and frees it when it is destroyed.
  Pending* owned = pending.release();
  g_object_set_data_full(G_OBJECT(widget), "tessary-pending", owned,
                         [](gpointer data) { std::unique_ptr<Pending>(static_cast<Pending*>(data)); });
  g_signal_connect(widget, "response", G_CALLBACK(on_response), owned);
  gtk_window_present(GTK_WINDOW(widget));
}

}  // namespace

void GtkDialogs::show(platform::MessageDialog dialog, std::function<void(bool)> completion) {
  post_to_ui([this, dialog = std::move(dialog), completion = std::move(completion)] {
    GtkWindow* parent =
        !dialog.parent_label.empty() && window_by_label_ ? window_by_label_(dialog.parent_label) : nullptr;
    show_now(dialog, parent, std::make_unique<Pending>(Pending{completion, &completions_}));
  });
}

}  // namespace tessary::gtk
