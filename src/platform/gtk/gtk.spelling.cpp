#include "platform/gtk/gtk.spelling.h"

#include <memory>
#include <string>
#include <vector>

#include <enchant.h>

#include "support/log.h"
#include "support/spelling.h"

namespace tessary::gtk {
namespace {

struct BrokerFree {
  void operator()(EnchantBroker* broker) const { enchant_broker_free(broker); }
};
using broker_ptr = std::unique_ptr<EnchantBroker, BrokerFree>;

// The dictionaries Enchant offers, from every provider it has (Hunspell, Aspell...) and every
// folder it searches: the same library WebKit loads them through, so each name listed is one
// WebKit can check with.
std::vector<std::string> installed_dictionaries() {
  broker_ptr broker(enchant_broker_init());
  if (!broker) return {};
  std::vector<std::string> found;
  enchant_broker_list_dicts(
      broker.get(),
      [](const char* tag, const char*, const char*, const char*, void* out) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(tag);
      },
      &found);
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
