#pragma once
// Page zoom as a browser offers it: fixed steps between a smallest and a largest level, 1 being
// the page's own size. A level that is not a step (one saved by an older build, or hand-edited)
// moves to the next step in the asked direction.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace tessary::page {

enum class ZoomChange { In, Out, Reset };

inline constexpr double kZoomMin = 0.5;
inline constexpr double kZoomMax = 3.0;
inline constexpr double kZoomDefault = 1.0;

// The level after `change` from `current`; the same level at either end. Reset goes to
// `reset_to` (the user's default zoom).
double next_zoom(double current, ZoomChange change, double reset_to = kZoomDefault);

// The steps zoom moves by, smallest first: the choices for a default zoom.
std::vector<double> zoom_steps();

// A stored level made usable: inside the limits, or nothing when it is not a number at all.
std::optional<double> usable_zoom(double stored);

// How long the new level shows over the page after a change: long enough to read at a glance,
// short enough not to sit over the conversation.
inline constexpr std::chrono::milliseconds kZoomNoteShown{1000};

// The note over the page after a change: the level in whole percent, "110 %".
std::string zoom_note(double level);

// Changes the window's zoom by one step (or back to `reset_to`) and shows the new level over the
// page (`zoom_note`); nothing at either end, where the level stays. Failures are logged.
void change_zoom(platform::Window& window, ZoomChange change, double reset_to = kZoomDefault);

}  // namespace tessary::page
