/*
 * Judges each direction by the URL it leads to: an empty one, or a built-in page's, offers no
 * step.
 */
#include "page/history_steps.h"

#include "page/context_menu.h"

namespace tessary::page {
namespace {

bool leads_somewhere(const std::string& url) { return !url.empty() && !builtin_page(url); }

}  // namespace

HistorySteps history_steps(const platform::History& history) {
  return {.back = leads_somewhere(history.back_url), .forward = leads_somewhere(history.forward_url)};
}

}  // namespace tessary::page
