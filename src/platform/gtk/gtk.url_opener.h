#pragma once
// The URL opener on GIO: the user's default handler for the URL's scheme (x-scheme-handler/...)
// or, for a file, for its content type.
#include <string>
#include <vector>

#include "platform/url_opener.h"

namespace tessary::gtk {

class GioUrlOpener final : public platform::UrlOpener {
 public:
  platform::Result<> open(const std::string& url) override;

  // Environment variables of the shell's own that the applications it starts do not inherit.
  // Set before the event loop runs.
  void keep_from_launched(std::vector<std::string> names) { kept_ = std::move(names); }

 private:
  std::vector<std::string> kept_;
};

}  // namespace tessary::gtk
