#include "platform/gtk/gtk.spelling.h"

#include <filesystem>
#include <string>
#include <vector>

#include "support/log.h"
#include "support/spelling.h"

namespace tessary::gtk {
namespace {

// The dictionaries enchant's Hunspell provider finds: "<name>.dic" beside "<name>.aff" in the
// data directories' "hunspell" and "myspell" folders.
std::vector<std::string> installed_dictionaries() {
  std::vector<std::filesystem::path> roots{g_get_user_data_dir()};
  for (const char* const* dir = g_get_system_data_dirs(); *dir; ++dir) roots.emplace_back(*dir);
  std::vector<std::string> found;
  for (const auto& root : roots)
    for (const char* leaf : {"hunspell", "myspell", "myspell/dicts"}) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(root / leaf, error)) {
        const auto& path = entry.path();
        if (path.extension() == ".dic" && std::filesystem::exists(std::filesystem::path(path).replace_extension(".aff")))
          found.push_back(path.stem().string());
      }
    }
  return found;
}

}  // namespace

void configure_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> locale;
  for (const char* const* name = g_get_language_names(); *name; ++name) locale.emplace_back(*name);
  const auto languages = spelling::languages(locale, installed_dictionaries());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  if (languages.empty()) {
    log::get(log::Target::Root).info("spell checking: no dictionary for the user's languages");
    return;
  }
  std::vector<const char*> names;
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, names.data());
  std::string list;
  for (const auto& language : languages) list += (list.empty() ? "" : ", ") + language;
  log::get(log::Target::Root).info("spell checking in {}", list);
}

}  // namespace tessary::gtk
