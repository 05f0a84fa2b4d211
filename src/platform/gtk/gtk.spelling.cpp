/*
 * Chooses the languages WebKit checks spelling in, limited to the dictionaries Enchant lists at
 * that moment. configure has to come first, since it stores the context the changes are made on;
 * it and set_languages both end in apply, which records the list in languages_ and hands it to
 * WebKit. The mutex covers that list alone, so other threads can read it.
 */
#include "platform/gtk/gtk.spelling.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <enchant.h>

#include "platform/gtk/gtk.ui_thread.h"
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
  // Enchant takes a plain C callback, so the lambda captures nothing and reaches the vector
  // through the last argument.
  enchant_broker_list_dicts(
      broker.get(),
      [](const char* tag, const char*, const char*, const char*, void* out) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(tag);
      },
      &found);
  return found;
}

// The user's languages, most preferred first, that an installed dictionary covers.
std::vector<std::string> users_languages(const std::vector<std::string>& installed) {
  std::vector<std::string> locale;
  // GLib's array ends in a null pointer and goes from specific to general: de_DE.UTF-8 gives
  // de_DE.UTF-8, de_DE, de.UTF-8, de and C.
  for (const char* const* name = g_get_language_names(); *name; ++name) locale.emplace_back(*name);
  return spelling::languages(locale, installed);
}

}  // namespace

void WebKitSpelling::configure(WebKitWebContext* context) {
  context_ = context;
  webkit_web_context_set_spell_checking_enabled(context_, TRUE);
  apply(users_languages(installed_dictionaries()));
}

std::vector<std::string> WebKitSpelling::dictionaries() {
  auto found = installed_dictionaries();
  std::sort(found.begin(), found.end());
  // unique only drops equal neighbours, so the sort has to come first.
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<std::string> WebKitSpelling::languages() {
  std::lock_guard lock(mutex_);
  return languages_;
}

platform::Result<> WebKitSpelling::set_languages(const std::optional<std::vector<std::string>>& chosen) {
  return run_on_ui([&]() -> platform::Result<> {
    if (!context_) return platform::fail(platform::ErrorKind::Unavailable, "no web context");
    const auto installed = installed_dictionaries();
    if (!chosen) {
      apply(users_languages(installed));
      return {};
    }
    // Keeps the user's order and drops repeats and names that are not installed: with de_DE and
    // en_US installed, a choice of en_US, fr_FR, en_US, de_DE becomes en_US, de_DE. Names must
    // match exactly, so a plain en finds nothing there. A choice with nothing usable still
    // succeeds and applies an empty list.
    std::vector<std::string> usable;
    for (const auto& language : *chosen)
      if (std::find(installed.begin(), installed.end(), language) != installed.end() &&
          std::find(usable.begin(), usable.end(), language) == usable.end())
        usable.push_back(language);
    apply(usable);
    return {};
  });
}

void WebKitSpelling::apply(const std::vector<std::string>& languages) {
  {
    std::lock_guard lock(mutex_);
    languages_ = languages;
  }
  if (languages.empty()) {
    const char* none[] = {nullptr};
    webkit_web_context_set_spell_checking_languages(context_, none);
    log::get(log::Target::Root).info("spell checking: no dictionary for the user's languages");
    return;
  }
  std::vector<const char*> names;
  // These pointers borrow from the strings in `languages`, which stay in place during the call;
  // the null added after them marks the end.
  for (const auto& language : languages) names.push_back(language.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context_, names.data());
  std::string list;
  for (const auto& language : languages) list += (list.empty() ? "" : ", ") + language;
  log::get(log::Target::Root).info("spell checking in {}", list);
}

}  // namespace tessary::gtk
