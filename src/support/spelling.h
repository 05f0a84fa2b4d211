#pragma once
// Which spelling dictionaries to check text fields with: the user's languages (the locale's
// names, most preferred first, as "de_CH.UTF-8", "de_CH", "de", "C") that an installed dictionary
// covers ("de_CH", or "de_DE" for a bare "de"). Knows nothing of a toolkit or a spell checker.
#include <string>
#include <vector>

namespace tessary::spelling {

// Dictionary names (file stems such as "en_US") in the order to use them, without repeats.
std::vector<std::string> languages(const std::vector<std::string>& locale_names,
                                   const std::vector<std::string>& dictionaries);

}  // namespace tessary::spelling
