/*
 * Splits a mailto: query at each "&", tests the field names and, if one names an attachment,
 * rebuilds the URL from the fields left. Kept fields are copied as written, not encoded again.
 * With nothing to drop, the serialisation is returned untouched.
 */
#include "browser/mailto.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "support/url_codec.h"

namespace tessary::browser {
namespace {

bool is_attachment_field(std::string_view field) {
  // The name is cut at the first "=" before decoding, so "%41ttach=x" gives "Attach", lowered
  // below to "attach". Without "=", the whole field is the name.
  std::string name = url::detail::percent_decode(field.substr(0, field.find('=')));
  const auto first = name.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return false;
  name = name.substr(first, name.find_last_not_of(" \t\r\n\f") - first + 1);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name == "attach" || name == "attachment";
}

}  // namespace

std::string without_mail_attachments(const url::Url& url) {
  if (url.scheme() != "mailto" || !url.has_query()) return url.href();
  const std::string& href = url.href();
  // An empty fragment still has its "#", an empty query its "?".
  const std::string fragment = url.has_fragment() ? "#" + (url.hash().empty() ? "" : url.hash().substr(1)) : "";
  const std::string search = url.search();
  const std::string_view query = search.empty() ? std::string_view() : std::string_view(search).substr(1);
  // Everything before the "?".
  const std::string before = href.substr(0, href.size() - fragment.size() - (search.empty() ? 1 : search.size()));

  std::vector<std::string_view> kept;
  bool dropped = false;
  // The "<=" lets a trailing "&" yield a last empty field, so it survives the rebuild: "a=1&"
  // gives "a=1" and "".
  for (std::size_t start = 0; start <= query.size();) {
    const auto end = std::min(query.find('&', start), query.size());
    const auto field = query.substr(start, end - start);
    if (is_attachment_field(field))
      dropped = true;
    else
      kept.push_back(field);
    start = end + 1;
  }
  if (!dropped) return href;
  std::string out = before;
  // If no field is left, no "?" is written: "?attach=x" vanishes whole, while "?attach=x&body=Hi"
  // becomes "?body=Hi".
  for (std::size_t i = 0; i < kept.size(); ++i) {
    out += i == 0 ? '?' : '&';
    out += kept[i];
  }
  return out + fragment;
}

}  // namespace tessary::browser
