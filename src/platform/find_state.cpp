#include "platform/find_state.h"
#include "support/i18n.h"

#include <string>

namespace tessary::platform {

unsigned find_step(unsigned current, unsigned total, int step) {
  if (total == 0) return 0;
  if (step == 0 || current == 0 || current > total) return 1;
  // The search wraps around at either end, as WebKit's does.
  if (step > 0) return current == total ? 1 : current + 1;
  return current == 1 ? total : current - 1;
}

std::string find_state_text(unsigned current, unsigned total) {
  if (total == 0) return i18n::tr("No matches");
  // TRANSLATORS: where a search in the page stands: the current match, of how many.
  return i18n::format(i18n::tr("%s of %s"), {std::to_string(current), std::to_string(total)});
}

}  // namespace tessary::platform
