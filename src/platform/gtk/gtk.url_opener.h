#pragma once
// The URL opener on GIO: the user's default handler for the URL's scheme (x-scheme-handler/...)
// or, for a file, for its content type.
#include "platform/url_opener.h"

namespace tessary::gtk {

class GioUrlOpener final : public platform::UrlOpener {
 public:
  platform::Result<> open(const std::string& url) override;
};

}  // namespace tessary::gtk
