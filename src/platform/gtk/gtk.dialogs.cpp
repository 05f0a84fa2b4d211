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

void show_now(const platform::MessageDialog& spec, std::unique_ptr<Pending> pending) {
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(spec.kind),
                                             spec.buttons ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK,
                                             "%s", spec.text.c_str());
  GtkDialog* dialog = GTK_DIALOG(widget);
  gtk_window_set_title(GTK_WINDOW(widget), spec.title.c_str());
  if (spec.buttons) {
    gtk_dialog_add_button(dialog, spec.buttons->cancel.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(dialog, spec.buttons->affirmative.c_str(), GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(dialog, GTK_RESPONSE_ACCEPT);
    // Return answers with the affirmative button, as on the other desktops; Escape cancels.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_ACCEPT));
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
  post_to_ui([dialog = std::move(dialog), completion = std::move(completion), pool = &completions_] {
    show_now(dialog, std::make_unique<Pending>(Pending{completion, pool}));
  });
}

}  // namespace tessary::gtk
