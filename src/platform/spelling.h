#pragma once
// Spell checking in the pages' text fields: which of the system's dictionaries it uses.
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tessary::platform {

class Spelling {
 public:
  virtual ~Spelling() = default;
  // The installed dictionaries' names ("en_US", "de_DE"), sorted, without repeats.
  virtual std::vector<std::string> dictionaries() = 0;
  // The dictionaries text is checked with now, most preferred first.
  virtual std::vector<std::string> languages() = 0;
  // Checks text with `languages` from now on (those installed; the others are left out; none:
  // no checking); nothing: the user's languages that a dictionary covers, as at start. UI thread.
  virtual Result<> set_languages(const std::optional<std::vector<std::string>>& languages) = 0;
};

}  // namespace tessary::platform
