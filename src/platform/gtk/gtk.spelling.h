#pragma once
// Spell checking in the pages' text fields, on from the start, in the user's languages that the
// system's spelling dictionaries offer, or in the languages the user chose.
#include <mutex>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "platform/spelling.h"

namespace tessary::gtk {

class WebKitSpelling final : public platform::Spelling {
 public:
  // Turns spell checking on in `context` (which must outlive this), in the user's languages.
  void configure(WebKitWebContext* context);

  std::vector<std::string> dictionaries() override;
  std::vector<std::string> languages() override;
  platform::Result<> set_languages(const std::optional<std::vector<std::string>>& languages) override;

 private:
  void apply(const std::vector<std::string>& languages);

  WebKitWebContext* context_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> languages_;  // written on the UI thread
};

}  // namespace tessary::gtk
