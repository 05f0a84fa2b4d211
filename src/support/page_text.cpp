/*
 * Fills the marks of a built-in page in a single pass from left to right. Each text is translated
 * first and escaped afterwards, so the escaping also covers what the translation brings in. Output
 * is never scanned again, so a "{{" inside a translation stays plain text.
 */
#include "support/page_text.h"

#include "support/json_text.h"

namespace tessary::page_text {
namespace {

// A JSON string literal that also cannot end the inline <script> it stands in ("</script>").
std::string script_literal(std::string_view text) {
  // In a JSON literal "<" can stand only inside the quotes, so the script still reads the same
  // character from its escape.
  std::string out;
  for (const char c : json_text::literal(text)) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string localised(std::string_view page, const Language& language,
                      const std::function<std::string(const std::string&)>& translate) {
  constexpr std::string_view kOpen = "{{";
  constexpr std::string_view kClose = "}}";
  constexpr std::string_view kHtml = "tr:";
  constexpr std::string_view kScript = "tr-js:";
  std::string out;
  out.reserve(page.size());
  std::size_t at = 0;
  while (true) {
    const auto open = page.find(kOpen, at);
    // With no opening mark `close` is npos too, so the one check below ends the loop for a missing
    // or an unclosed mark.
    const auto close = open == std::string_view::npos ? open : page.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    out.append(page.substr(at, open - at));
    // For "{{lang}}" at offset 10, `close` is 16, the mark is the 4 bytes from 12, and the search
    // goes on at 18.
    const auto mark = page.substr(open + kOpen.size(), close - open - kOpen.size());
    if (mark == "lang")
      out += html_escaped(language.tag);
    else if (mark == "dir")
      out += language.right_to_left ? "rtl" : "ltr";
    else if (mark.starts_with(kHtml))
      out += html_escaped(translate(std::string(mark.substr(kHtml.size()))));
    else if (mark.starts_with(kScript))
      out += script_literal(translate(std::string(mark.substr(kScript.size()))));
    else
      out.append(page.substr(open, close + kClose.size() - open));
    at = close + kClose.size();
  }
  out.append(page.substr(at));
  return out;
}

}  // namespace tessary::page_text
