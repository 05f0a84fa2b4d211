#pragma once
// The Preferences window's side in the core: what it shows (the settings in force, the kept
// site permissions) and what a change does. Each change applies at once and is stored in the
// settings file, so it holds after a restart.
#include "app/core.h"
#include "platform/app.h"
#include "platform/preferences.h"

namespace tessary::app {

// The settings as the window shows them.
platform::PreferencesState preferences_state(Core& core, platform::App& app);

// "Preferences…": shows the window (or brings it forward). UI thread.
void open_preferences(Core& core, platform::App& app);

// Shows the open window the settings as they now are; nothing when it is closed. UI thread.
void refresh_preferences(Core& core, platform::App& app);

// The spelling languages the settings name, if any, in force; set-up calls it once.
void apply_spelling_setting(Core& core, platform::App& app);

// One change the user made in the window: applied, stored, shown. UI thread.
void apply_preference(Core& core, platform::App& app, const platform::PreferenceChange& change);

}  // namespace tessary::app
