#include "page/zoom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "support/log.h"
#include "support/i18n.h"

namespace tessary::page {
namespace {

constexpr std::array kSteps = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels closer than this are the same step (a level read back through a toolkit's float).
constexpr double kSame = 0.005;

}  // namespace

double next_zoom(double current, ZoomChange change, double reset_to) {
  if (change == ZoomChange::Reset || !std::isfinite(current)) return reset_to;
  if (change == ZoomChange::In) {
    for (double step : kSteps)
      if (step > current + kSame) return step;
    return kSteps.back();
  }
  for (auto step = kSteps.rbegin(); step != kSteps.rend(); ++step)
    if (*step < current - kSame) return *step;
  return kSteps.front();
}

std::optional<double> usable_zoom(double stored) {
  if (!std::isfinite(stored) || stored <= 0) return std::nullopt;
  return std::clamp(stored, kZoomMin, kZoomMax);
}

std::vector<double> zoom_steps() { return {kSteps.begin(), kSteps.end()}; }

std::string zoom_note(double level) {
  // TRANSLATORS: the zoom level shown over the page, in percent ("110 %").
  return i18n::format(i18n::tr("%s %%"), {std::to_string(std::lround(level * 100))});
}

void change_zoom(platform::Window& window, ZoomChange change, double reset_to) {
  const double current = usable_zoom(window.zoom().value_or(kZoomDefault)).value_or(kZoomDefault);
  const double level = next_zoom(current, change, reset_to);
  if (level == current) return;
  if (auto set = window.set_zoom(level); !set) {
    log::get(log::Target::Root).warn("could not zoom {}: {}", window.label(), set.error().message);
    return;
  }
  log::get(log::Target::Root).info("zoom {}: {}%", window.label(), static_cast<int>(std::lround(level * 100)));
  // The page has its new level either way; a window closing meanwhile just shows no note.
  (void)window.show_note(zoom_note(level), kZoomNoteShown);
}

}  // namespace tessary::page
