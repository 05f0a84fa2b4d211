/*
 * Turns parsed components into the strings a caller reads, and encodes name and value pairs as
 * form data. Url::parse lets the parser fill in a Url and then runs serialise(), which stores the
 * full text in href_. Most other getters build their result from the components on each call. A
 * missing part and an empty one are kept apart in the optionals, and some getters deliberately
 * merge the two.
 */
#include "support/url.h"

#include "support/url_codec.h"
#include "support/url_parser.h"

namespace tessary::url {

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  auto url = UrlParser::parse(input, base);
  // operator== compares only href_ and href() returns it, so it has to be built before the Url is
  // handed out.
  if (url) url->serialise();
  return url;
}

std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  const auto base_url = parse(base);
  if (!base_url) return std::nullopt;
  // The pointer need only last for this call: the Url returned holds its own strings and no link
  // to the base.
  return parse(input, &*base_url);
}

std::string Url::path_string() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_.front();
  std::string out;
  for (const auto& segment : path_) {
    // The slash goes before each segment, so {"a", ""} gives "/a/" and an empty list gives "".
    out.push_back('/');
    out += segment;
  }
  return out;
}

void Url::serialise() {
  href_ = scheme_;
  href_.push_back(':');
  if (host_) {
    href_ += "//";
    // A password without a user name is still written, as ":pw@".
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) href_ += ':' + password_;
      href_.push_back('@');
    }
    href_ += *host_;
    if (port_) href_ += ':' + std::to_string(*port_);
  } else if (!opaque_path_ && path_.size() > 1 && path_.front().empty()) {
    // Without it, "//" at the start of the path would read back as an authority.
    href_ += "/.";
  }
  href_ += path_string();
  // A query that is set but empty still writes its "?", unlike in search().
  if (query_) href_ += '?' + *query_;
  if (fragment_) href_ += '#' + *fragment_;
}

std::string Url::scheme() const { return scheme_; }
std::string Url::protocol() const { return scheme_ + ':'; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }
bool Url::has_host() const { return host_.has_value(); }

std::string Url::host() const {
  if (!host_) return {};
  if (!port_) return *host_;
  return *host_ + ':' + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(std::string()); }
std::optional<std::uint16_t> Url::port() const { return port_; }
std::string Url::pathname() const { return path_string(); }

std::string Url::search() const {
  if (!query_ || query_->empty()) return {};
  return '?' + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return {};
  return '#' + *fragment_;
}

bool Url::has_query() const { return query_.has_value(); }
bool Url::has_fragment() const { return fragment_.has_value(); }
bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL carries its creator's origin, but only a web one counts.
    const auto inner = parse(path_string());
    // The inner scheme is http or https here, so the nested call cannot recurse again.
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  const auto encode = [](std::string& out, std::string_view text) {
    // Encoding code point by code point turns invalid UTF-8 into an encoded U+FFFD.
    for (const char32_t c : detail::decode_utf8(text)) {
      if (c == ' ') {
        out.push_back('+');
      } else {
        detail::append_percent_encoded(out, c, detail::EncodeSet::kFormUrlencoded);
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Even a pair of empty strings has written "=", so an empty result means this is the first
    // pair.
    if (!out.empty()) out.push_back('&');
    encode(out, name);
    out.push_back('=');
    encode(out, value);
  }
  return out;
}

}  // namespace tessary::url
