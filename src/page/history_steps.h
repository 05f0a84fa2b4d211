#pragma once
// Which history steps the shell offers (the menu bar's and the context menu's Back and Forward).
// A step onto a built-in page goes nowhere (the main window refuses it: the connect page stands in
// while the site does not answer and is no place in its history), so it is not offered either.
#include "platform/history.h"

namespace tessary::page {

struct HistorySteps {
  bool back = false;
  bool forward = false;
  friend bool operator==(const HistorySteps&, const HistorySteps&) = default;
};

HistorySteps history_steps(const platform::History& history);

}  // namespace tessary::page
