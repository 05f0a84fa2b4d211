#pragma once
// The built-in pages' texts in the user's language, filled in when a page is served. A page
// marks each text where it stands: {{tr:Text}} in HTML (escaped for HTML, double-quoted attributes included),
// {{tr-js:Text}} in a script (a JSON string literal, quotes included); {{lang}} and {{dir}} are
// the <html> element's language tag and direction. scripts/page-msgids puts the marked texts
// into the catalogue's template.
#include <functional>
#include <string>
#include <string_view>

namespace tessary::page_text {

struct Language {
  std::string tag = "en";  // "de", "ar", "pt-BR"
  bool right_to_left = false;
};

// `text` escaped for HTML text and double-quoted attribute values (the pages quote no other way;
// an apostrophe stays, so English comes out as written).
std::string html_escaped(std::string_view text);

// `page` with every mark replaced: texts through `translate`, then escaped for where they stand.
// An unknown or unclosed mark stays as it is.
std::string localised(std::string_view page, const Language& language,
                      const std::function<std::string(const std::string&)>& translate);

}  // namespace tessary::page_text
