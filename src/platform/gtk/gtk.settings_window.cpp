/*
 * Shows the preferences as GTK controls and reports each change the user makes through one
 * callback. The window is built on the first show and then reused: fill copies the given state
 * into shown_ and sets the controls from it, with filling_ raised so that their signals are not
 * taken for the user's. The handlers use shown_ to turn a row or an index back into a value and
 * pass it to report. A new shortcut takes two steps: the button starts recording, and the window's
 * key handler ends it.
 */
#include "platform/gtk/gtk.settings_window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "platform/gtk/gtk.ui_thread.h"
#include "support/i18n.h"

namespace tessary::gtk {
namespace {

constexpr const char* kTitle = i18n::N_("Preferences");
constexpr const char* kRecording = i18n::N_("Press a shortcut…");
// TRANSLATORS: the quick chat shortcut's button when no key is set.
constexpr const char* kNoShortcut = i18n::N_("None");
// In pixels: rows stand half of it apart (6), and the border around the grid is twice it (24).
constexpr int kSpacing = 12;

// Rounds to the nearest whole percent, because a level times 100 need not come out exact in
// floating point: 1.1 gives 110.
std::string percent(double level) {
  // TRANSLATORS: a zoom level in percent ("110 %").
  return i18n::format(i18n::tr("%s %%"), {std::to_string(std::lround(level * 100))});
}

// A label for the control after it, with the control as its access key's target.
GtkWidget* label_for(const char* text, GtkWidget* target) {
  GtkWidget* label = gtk_label_new_with_mnemonic(text);
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), target);
  gtk_widget_set_halign(label, GTK_ALIGN_END);
  return label;
}

// The text goes into Pango markup as it stands, so it must not hold a bare "&" or "<".
GtkWidget* heading(const char* text) {
  GtkWidget* label = gtk_label_new(nullptr);
  std::string markup = std::string("<b>") + text + "</b>";
  gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

// Empties a list box for a refill; with nothing to list, it says so in a dim line.
void refill(GtkWidget* box, bool empty, const char* none_text) {
  gtk_container_foreach(GTK_CONTAINER(box), [](GtkWidget* child, gpointer) { gtk_widget_destroy(child); }, nullptr);
  if (!empty) return;
  // The caller's loop adds no rows in this case, and its gtk_widget_show_all afterwards makes this
  // line visible.
  GtkWidget* none = gtk_label_new(none_text);
  gtk_widget_set_halign(none, GTK_ALIGN_START);
  gtk_style_context_add_class(gtk_widget_get_style_context(none), "dim-label");
  gtk_box_pack_start(GTK_BOX(box), none, FALSE, FALSE, 0);
}

// Pressing Ctrl+K sends a key press for Ctrl first. on_key uses this to let such a press go by and
// wait for the key that completes the combination.
bool is_modifier_only(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Shift_L: case GDK_KEY_Shift_R: case GDK_KEY_Control_L: case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L: case GDK_KEY_Alt_R: case GDK_KEY_Super_L: case GDK_KEY_Super_R:
    case GDK_KEY_Meta_L: case GDK_KEY_Meta_R: case GDK_KEY_ISO_Level3_Shift: case GDK_KEY_Caps_Lock:
    case GDK_KEY_Num_Lock: case GDK_KEY_Hyper_L: case GDK_KEY_Hyper_R:
      return true;
    default:
      return false;
  }
}

}  // namespace

GtkSettingsWindow::~GtkSettingsWindow() {
  // The controls go with the window, and their handlers hold a bare pointer to this object, so the
  // window must not outlive it. Unlike show and refresh, this does not hop to the UI thread
  // itself, so the object has to be destroyed there.
  if (window_) gtk_widget_destroy(window_);
}

platform::Result<> GtkSettingsWindow::show(const platform::PreferencesState& state,
                                           std::function<void(const platform::PreferenceChange&)> on_change) {
  return run_on_ui([&]() -> platform::Result<> {
    // Replaced at every show, so changes go to the latest caller.
    on_change_ = std::move(on_change);
    if (!window_) build();
    fill(state);
    // The parent is set before the window is presented because its position is centred on the
    // parent. Without a visible main window the window is still shown, with its parent left as it
    // was.
    if (window_by_label_)
      if (GtkWindow* main = window_by_label_("main"); main && gtk_widget_get_visible(GTK_WIDGET(main)))
        gtk_window_set_transient_for(GTK_WINDOW(window_), main);
    gtk_window_present(GTK_WINDOW(window_));
    return {};
  });
}

void GtkSettingsWindow::refresh(const platform::PreferencesState& state) {
  // A shell that is quitting has no window left to refresh.
  (void)run_on_ui([&]() -> platform::Result<> {
    // A hidden window is refilled too. One not built yet needs nothing, as show fills it after
    // building.
    if (window_) fill(state);
    return {};
  });
}

void GtkSettingsWindow::build() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), i18n::tr(kTitle));
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  // Closing only hides it: the next "Preferences…" shows it again, filled afresh.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  // This handler runs before GTK's own key handling for the window, so while recording it can take
  // keys such as Space or Alt+letter before they press a button or move the focus.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);

  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), kSpacing / 2);
  gtk_grid_set_column_spacing(GTK_GRID(grid), kSpacing);
  gtk_container_set_border_width(GTK_CONTAINER(grid), kSpacing * 2);
  gtk_container_add(GTK_CONTAINER(window_), grid);
  int row = 0;

  // The quick chat key: a button that records the next key combination, and one for none.
  shortcut_button_ = gtk_button_new_with_label(i18n::tr(kNoShortcut));
  g_signal_connect_swapped(shortcut_button_, "clicked", G_CALLBACK(+[](GtkSettingsWindow* self) {
                             self->start_recording();
                           }), this);
  shortcut_off_ = gtk_button_new_with_mnemonic(i18n::tr("Turn _Off"));
  g_signal_connect_swapped(shortcut_off_, "clicked", G_CALLBACK(+[](GtkSettingsWindow* self) {
                             // Recording ends first, which puts the current shortcut back on the
                             // button; otherwise fill would go on leaving the prompt there after
                             // the key is turned off.
                             self->stop_recording();
                             self->report({.kind = platform::PreferenceChange::Kind::Shortcut, .text = ""});
                           }), this);
  GtkWidget* keys = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing / 2);
  gtk_box_pack_start(GTK_BOX(keys), shortcut_button_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(keys), shortcut_off_, FALSE, FALSE, 0);
  gtk_grid_attach(GTK_GRID(grid), label_for(i18n::tr("Quick chat _shortcut:"), shortcut_button_), 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), keys, 1, row++, 1, 1);
  shortcut_note_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(shortcut_note_), TRUE);
  // The window cannot be resized by the user and follows the size of its contents, so a long note
  // has to wrap instead of stretching it.
  gtk_label_set_max_width_chars(GTK_LABEL(shortcut_note_), 48);
  gtk_label_set_xalign(GTK_LABEL(shortcut_note_), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(shortcut_note_), "dim-label");
  // Keeps the gtk_widget_show_all at the end from showing an empty note; fill decides whether it
  // is visible.
  gtk_widget_set_no_show_all(shortcut_note_, TRUE);
  gtk_grid_attach(GTK_GRID(grid), shortcut_note_, 1, row++, 1, 1);

  zoom_ = gtk_combo_box_text_new();
  g_signal_connect(zoom_, "changed", G_CALLBACK(on_zoom_changed), this);
  gtk_grid_attach(GTK_GRID(grid), label_for(i18n::tr("Default _zoom:"), zoom_), 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), zoom_, 1, row++, 1, 1);

  open_at_login_ = gtk_check_button_new_with_mnemonic(i18n::tr("Open at _Login"));
  banners_ = gtk_check_button_new_with_mnemonic(i18n::tr("Show _banners for new messages"));
  close_quits_ = gtk_check_button_new_with_mnemonic(i18n::tr("_Quit when the main window is closed"));
  // All three share on_toggled, which tells them apart by widget.
  for (GtkWidget* check : {open_at_login_, banners_, close_quits_}) {
    g_signal_connect(check, "toggled", G_CALLBACK(on_toggled), this);
    gtk_grid_attach(GTK_GRID(grid), check, 1, row++, 1, 1);
  }

  spelling_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* spelling_label = gtk_label_new(i18n::tr("Spelling:"));
  gtk_widget_set_halign(spelling_label, GTK_ALIGN_END);
  gtk_widget_set_valign(spelling_label, GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(grid), spelling_label, 0, row, 1, 1);
  gtk_grid_attach(GTK_GRID(grid), spelling_, 1, row++, 1, 1);

  gtk_grid_attach(GTK_GRID(grid), heading(i18n::tr("Site permissions")), 0, row++, 2, 1);
  permissions_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing / 2);
  gtk_grid_attach(GTK_GRID(grid), permissions_, 0, row++, 2, 1);
  gtk_widget_show_all(grid);
}

void GtkSettingsWindow::fill(const platform::PreferencesState& state) {
  // Copied before the lists are built, so that the indexes their handlers use match shown_.
  // stop_recording passes shown_ itself, which makes this a self-assignment.
  shown_ = state;
  // Setting a check button or refilling the zoom list emits the same signals as a user's click.
  // Without this flag, each refresh would be reported back as a change.
  filling_ = true;
  // A refresh that arrives during recording must not wipe the prompt off the button.
  if (!recording_)
    gtk_button_set_label(GTK_BUTTON(shortcut_button_), state.shortcut.empty() ? i18n::tr(kNoShortcut) : state.shortcut.c_str());
  gtk_widget_set_sensitive(shortcut_button_, !state.shortcut_fixed);
  gtk_widget_set_sensitive(shortcut_off_, !state.shortcut_fixed && !state.shortcut.empty());
  gtk_label_set_text(GTK_LABEL(shortcut_note_), state.shortcut_note.c_str());
  gtk_widget_set_visible(shortcut_note_, !state.shortcut_note.empty());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(open_at_login_), state.open_at_login);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(banners_), state.banners);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(close_quits_), state.close_quits);
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(zoom_));
  int active = -1;
  for (std::size_t i = 0; i < state.zoom_choices.size(); ++i) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(zoom_), percent(state.zoom_choices[i]).c_str());
    // Levels are compared within half a percent rather than for equality: a stored 1.1001 still
    // selects 1.1. If no choice is that close, active stays -1 and the box shows no selection.
    if (std::abs(state.zoom_choices[i] - state.default_zoom) < 0.005) active = static_cast<int>(i);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(zoom_), active);
  fill_permissions(state.permissions);
  fill_spelling(state);
  filling_ = false;
}

void GtkSettingsWindow::fill_permissions(const std::vector<platform::KeptPermission>& permissions) {
  refill(permissions_, permissions.empty(), i18n::tr("No site has been given or refused a permission."));
  for (std::size_t i = 0; i < permissions.size(); ++i) {
    const auto& kept = permissions[i];
    // TRANSLATORS: a kept answer to a site's request: the site, what it asked for ("camera"),
    // and the answer.
    const std::string text = i18n::format(kept.allowed ? i18n::tr("%s – %s: allowed") : i18n::tr("%s – %s: refused"),
                                          {kept.origin, kept.kind});
    GtkWidget* entry = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
    GtkWidget* label = gtk_label_new(text.c_str());
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    GtkWidget* remove = gtk_button_new_with_mnemonic(i18n::tr("_Remove"));
    // The button carries its row number rather than the permission, and the click looks it up in
    // shown_. Row 0 is stored as a null pointer and reads back as 0.
    g_object_set_data(G_OBJECT(remove), "index", GSIZE_TO_POINTER(i));
    g_signal_connect(remove, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                       auto* self = static_cast<GtkSettingsWindow*>(data);
                       const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(button), "index"));
                       // Guards the lookup in case the list has become shorter than this row
                       // number.
                       if (index >= self->shown_.permissions.size()) return;
                       const auto& which = self->shown_.permissions[index];
                       self->report({.kind = platform::PreferenceChange::Kind::RemovePermission,
                                     .text = which.origin, .kind_name = which.kind});
                     }), this);
    gtk_box_pack_start(GTK_BOX(entry), label, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(entry), remove, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(permissions_), entry, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(permissions_);
}

void GtkSettingsWindow::fill_spelling(const platform::PreferencesState& state) {
  refill(spelling_, state.dictionaries.empty(), i18n::tr("No spelling dictionaries are installed."));
  for (const auto& dictionary : state.dictionaries) {
    // A plain label, not a mnemonic one: the underscore in a name like en_GB would otherwise be
    // taken as an access key mark. The handler reads the label back as the dictionary's name.
    GtkWidget* check = gtk_check_button_new_with_label(dictionary.c_str());
    const bool used = std::find(state.spelling_languages.begin(), state.spelling_languages.end(), dictionary) !=
                      state.spelling_languages.end();
    // Set before the signal is connected, so the starting value reports nothing. Each later toggle
    // reports this one dictionary and whether it is on, not the whole list.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), used);
    g_signal_connect(check, "toggled", G_CALLBACK(+[](GtkToggleButton* button, gpointer data) {
                       auto* self = static_cast<GtkSettingsWindow*>(data);
                       if (self->filling_) return;
                       self->report({.kind = platform::PreferenceChange::Kind::Spelling,
                                     .text = gtk_button_get_label(GTK_BUTTON(button)),
                                     .on = gtk_toggle_button_get_active(button) != FALSE});
                     }), this);
    gtk_box_pack_start(GTK_BOX(spelling_), check, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(spelling_);
}

void GtkSettingsWindow::report(platform::PreferenceChange change) {
  // A copy: the change may refill the window, and with it what `on_change_` was shown.
  if (auto on_change = on_change_) on_change(change);
}

// The shortcut in use stays in shown_ meanwhile, so giving up can restore it.
void GtkSettingsWindow::start_recording() {
  recording_ = true;
  gtk_button_set_label(GTK_BUTTON(shortcut_button_), i18n::tr(kRecording));
}

void GtkSettingsWindow::stop_recording() {
  // Without a recording there is no prompt to take back, so the refill, which rebuilds both lists,
  // is skipped.
  if (!recording_) return;
  recording_ = false;
  fill(shown_);
}

bool GtkSettingsWindow::on_key(GdkEventKey* event) {
  if (!recording_) return false;
  // The mask drops Caps Lock and Num Lock, so they do not become part of the shortcut.
  // Lower-casing does the same for the letter: Ctrl+Shift+K arrives as K and becomes k, with Shift
  // still in mods.
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const guint keyval = gdk_keyval_to_lower(event->keyval);
  if (is_modifier_only(keyval)) return true;
  // Only a bare Escape cancels; Ctrl+Escape goes on and is recorded as a shortcut.
  if (keyval == GDK_KEY_Escape && mods == 0) {
    stop_recording();
    return true;
  }
  // A key that types (a letter alone) is no system-wide shortcut: it needs Ctrl, Alt or Super,
  // or is a function key.
  const bool function_key = keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F35;
  // Such a key is swallowed and recording goes on: Shift+A is ignored here, while F5 alone or
  // Alt+A passes.
  if (!function_key && (mods & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) == 0) return true;
  g_autofree gchar* name = gtk_accelerator_name(keyval, static_cast<GdkModifierType>(mods));
  // Cleared before reporting, because the callback may refresh the window, and fill writes the new
  // shortcut on the button only when no recording is under way.
  recording_ = false;
  report({.kind = platform::PreferenceChange::Kind::Shortcut, .text = name});
  return true;
}

void GtkSettingsWindow::on_toggled(GtkToggleButton* button, gpointer data) {
  auto* self = static_cast<GtkSettingsWindow*>(data);
  if (self->filling_) return;
  using Kind = platform::PreferenceChange::Kind;
  const GtkWidget* widget = GTK_WIDGET(button);
  // Whatever is not one of the first two counts as close_quits_, so another check button connected
  // to this handler needs its own case here.
  const Kind kind = widget == self->open_at_login_ ? Kind::OpenAtLogin
                    : widget == self->banners_     ? Kind::Banners
                                                   : Kind::CloseQuits;
  self->report({.kind = kind, .on = gtk_toggle_button_get_active(button) != FALSE});
}

void GtkSettingsWindow::on_zoom_changed(GtkComboBox* combo, gpointer data) {
  auto* self = static_cast<GtkSettingsWindow*>(data);
  if (self->filling_) return;
  const int active = gtk_combo_box_get_active(combo);
  // The box gives -1 when nothing is selected. Otherwise its rows follow the order of
  // zoom_choices: with 0.9, 1.0 and 1.1, picking the third row gives 2 and reports 1.1.
  if (active < 0 || static_cast<std::size_t>(active) >= self->shown_.zoom_choices.size()) return;
  self->report({.kind = platform::PreferenceChange::Kind::DefaultZoom,
                .number = self->shown_.zoom_choices[static_cast<std::size_t>(active)]});
}

gboolean GtkSettingsWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<GtkSettingsWindow*>(data)->on_key(event) ? TRUE : FALSE;
}

}  // namespace tessary::gtk
