#include "support/i18n.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <libintl.h>

namespace tessary::i18n {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// "sr@latin" names a script; HTML writes it as a subtag ("sr-Latn").
std::string script_of(std::string_view modifier) {
  if (modifier == "latin") return "Latn";
  if (modifier == "cyrillic") return "Cyrl";
  return {};
}

}  // namespace

const char* tr(const char* msgid) { return dgettext(kDomain, msgid); }

const char* tr_plural(const char* singular, const char* plural, unsigned long count) {
  return dngettext(kDomain, singular, plural, count);
}

std::filesystem::path locale_dir(const std::filesystem::path& executable) {
  return (executable.parent_path() / ".." / "share" / "locale").lexically_normal();
}

void set_up(const std::filesystem::path& executable) {
  // GTK sets the locale from the environment too, once it starts; the texts made before it
  // (the menu's, the About dialog's) need it now. Setting it twice is harmless.
  std::setlocale(LC_ALL, "");
  // An executable that cannot say where it is keeps gettext's own folder (/usr/share/locale),
  // rather than a path relative to wherever it was started from.
  if (executable.is_absolute()) bindtextdomain(kDomain, locale_dir(executable).c_str());
  // The catalogues are UTF-8, and so is everything GTK and the pages take.
  bind_textdomain_codeset(kDomain, "UTF-8");
}

std::string format(std::string_view pattern, std::initializer_list<std::string_view> args) {
  const auto arg = [&](std::size_t index) { return index < args.size() ? *(args.begin() + index) : std::string_view{}; };
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (pattern[i + 1] == 's') {
      out += arg(next++);
      ++i;
    } else {
      std::size_t j = i + 1;
      std::size_t position = 0;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') position = position * 10 + (pattern[j++] - '0');
      if (position > 0 && pattern.substr(j, 2) == "$s") {
        out += arg(position - 1);
        i = j + 1;
      } else {
        out += '%';
      }
    }
  }
  return out;
}

std::string tag_from_header(std::string_view header) {
  constexpr std::string_view kField = "Language:";
  std::string_view value;
  while (!header.empty()) {
    const auto end = header.find('\n');
    const auto line = header.substr(0, end);
    if (line.starts_with(kField)) value = trimmed(line.substr(kField.size()));
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
  }
  // "de_DE.UTF-8@euro": language, region, codeset, modifier.
  const auto at = value.find('@');
  const auto modifier = at == std::string_view::npos ? std::string_view{} : value.substr(at + 1);
  value = value.substr(0, std::min(value.find('.'), at));
  const auto underscore = value.find_first_of("_-");
  const auto language = value.substr(0, underscore);
  const auto region = underscore == std::string_view::npos ? std::string_view{} : value.substr(underscore + 1);
  if (language.size() < 2 || language.size() > 3 || !std::ranges::all_of(language, is_alpha)) return "en";
  std::string tag;
  for (const char c : language) tag += lower(c);
  if (const auto script = script_of(modifier); !script.empty()) tag += "-" + script;
  if (region.size() == 2 && std::ranges::all_of(region, is_alpha)) {
    tag += '-';
    for (const char c : region) tag += upper(c);
  }
  return tag;
}

bool is_right_to_left(std::string_view tag) {
  // Languages whose usual script is Arabic, Hebrew, Thaana or Syriac.
  constexpr std::array<std::string_view, 13> kRightToLeft = {"ar", "arc", "ckb", "dv", "fa", "he", "ks",
                                                             "ps",  "sd", "syr", "ug", "ur", "yi"};
  const auto language = tag.substr(0, tag.find('-'));
  if (tag.find("-Latn") != std::string_view::npos || tag.find("-Cyrl") != std::string_view::npos) return false;
  return std::ranges::find(kRightToLeft, language) != kRightToLeft.end();
}

std::string language_tag() {
  // The catalogue's header is its translation of the empty text; no catalogue, no header.
  const char* header = dgettext(kDomain, "");
  return tag_from_header(header && *header ? header : "");
}

bool right_to_left() { return is_right_to_left(language_tag()); }

}  // namespace tessary::i18n
