#pragma once
// The Preferences window on GTK: a small window of plain controls, one per setting, each with an
// access key (Alt+letter). It shows what the core hands it and reports the user's changes; the
// window is kept hidden between showings.
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "platform/gtk/gtk.dialogs.h"
#include "platform/preferences.h"

namespace tessary::gtk {

class GtkSettingsWindow final : public platform::PreferencesWindow {
 public:
  GtkSettingsWindow() = default;
  ~GtkSettingsWindow() override;
  GtkSettingsWindow(const GtkSettingsWindow&) = delete;
  GtkSettingsWindow& operator=(const GtkSettingsWindow&) = delete;

  // How the window finds the main window to sit over; set once the windows exist.
  void find_windows_with(WindowByLabel lookup) { window_by_label_ = std::move(lookup); }

  platform::Result<> show(const platform::PreferencesState& state,
                          std::function<void(const platform::PreferenceChange&)> on_change) override;
  void refresh(const platform::PreferencesState& state) override;
  bool showing() override { return window_ && gtk_widget_get_visible(window_); }

 private:
  void build();
  void fill(const platform::PreferencesState& state);
  void fill_permissions(const std::vector<platform::KeptPermission>& permissions);
  void fill_spelling(const platform::PreferencesState& state);
  void report(platform::PreferenceChange change);
  void start_recording();
  void stop_recording();
  bool on_key(GdkEventKey* event);

  static void on_toggled(GtkToggleButton* button, gpointer self);
  static void on_zoom_changed(GtkComboBox* combo, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);

  WindowByLabel window_by_label_;
  std::function<void(const platform::PreferenceChange&)> on_change_;
  platform::PreferencesState shown_;
  bool filling_ = false;    // the controls are being set from `shown_`: their signals are not the user's
  bool recording_ = false;  // the next key combination pressed is the new shortcut
  GtkWidget* window_ = nullptr;  // owned by GTK's list of toplevels until destroyed here
  GtkWidget* shortcut_button_ = nullptr;
  GtkWidget* shortcut_off_ = nullptr;
  GtkWidget* shortcut_note_ = nullptr;
  GtkWidget* open_at_login_ = nullptr;
  GtkWidget* banners_ = nullptr;
  GtkWidget* close_quits_ = nullptr;
  GtkWidget* zoom_ = nullptr;
  GtkWidget* permissions_ = nullptr;
  GtkWidget* spelling_ = nullptr;
};

}  // namespace tessary::gtk
