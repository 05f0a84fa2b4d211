#include "support/spelling.h"

#include <algorithm>
#include <string_view>

namespace tessary::spelling {
namespace {

// "de_CH.UTF-8@euro" -> "de_CH"; "C" and "POSIX" name no language.
std::string bare(std::string_view locale) {
  const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  if (name == "C" || name == "POSIX") return {};
  return std::string(name);
}

std::string_view language_of(std::string_view name) { return name.substr(0, name.find_first_of("_-")); }

}  // namespace

std::vector<std::string> languages(const std::vector<std::string>& locale_names,
                                   const std::vector<std::string>& dictionaries) {
  std::vector<std::string> chosen;
  auto add = [&](const std::string& dictionary) {
    if (std::ranges::find(chosen, dictionary) == chosen.end()) chosen.push_back(dictionary);
  };
  for (const auto& locale : locale_names) {
    const std::string name = bare(locale);
    if (name.empty()) continue;
    if (std::ranges::find(dictionaries, name) != dictionaries.end()) {
      add(name);
      continue;
    }
    // A bare language ("de"), or a region without its own dictionary: the language's first
    // dictionary, unless one of that language is already chosen.
    const std::string_view language = language_of(name);
    if (std::ranges::any_of(chosen, [&](const std::string& c) { return language_of(c) == language; })) continue;
    std::vector<std::string> same_language;
    for (const auto& dictionary : dictionaries)
      if (language_of(dictionary) == language) same_language.push_back(dictionary);
    std::ranges::sort(same_language);
    if (!same_language.empty()) add(same_language.front());
  }
  return chosen;
}

}  // namespace tessary::spelling
