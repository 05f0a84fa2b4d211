/*
 * Reduces URLs to what a log line may show. Both `redact` forms end in `cut_for_log`, except for
 * text that does not parse, of which nothing is repeated.
 */
#include "support/log_redact.h"

#include <fmt/format.h>

namespace tessary::log {

std::string redact(const url::Url& url) {
  if (!url.has_host()) {
    const bool named_page = url.scheme() == "about" && (url.pathname() == "blank" || url.pathname() == "srcdoc");
    if (!named_page) return cut_for_log(url.scheme() + ":");
  }
  return cut_for_log(fmt::format("{}://{}{}", url.scheme(), url.hostname(), url.pathname()));
}

std::string redact(std::string_view text) {
  if (auto parsed = url::Url::parse(text)) return redact(*parsed);
  return "(unparsable URL)";
}

std::string cut_for_log(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  constexpr std::string_view kMark = "...";
  if (limit <= kMark.size()) return std::string(kMark.substr(0, limit));
  // With a limit of 200 the text keeps at most 197 bytes. If byte 197 continues a character, the
  // loop steps back to that character's first byte, and the whole character is dropped.
  std::size_t end = limit - kMark.size();
  // Back to the start of a UTF-8 sequence (continuation bytes are 10xxxxxx).
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + std::string(kMark);
}

}  // namespace tessary::log
