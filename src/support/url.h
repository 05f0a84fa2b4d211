#pragma once
// WHATWG URL: parsing with and without a base, serialisation, origin, the components, and the
// application/x-www-form-urlencoded serializer. Domain to ASCII goes through ICU.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessary::url {

class Url {
 public:
  // Nothing when the input (resolved against `base`, if given) is not a valid URL.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);
  static std::optional<Url> parse(std::string_view input, std::string_view base);

  const std::string& href() const { return href_; }  // the serialisation
  std::string scheme() const;                          // "https"
  std::string protocol() const;                        // "https:"
  std::string username() const;
  std::string password() const;
  bool has_host() const;        // false for a null host
  std::string host() const;     // host with ":port" when a port is set
  std::string hostname() const; // serialised host, empty when null
  std::optional<std::uint16_t> port() const;
  std::string pathname() const; // "/a/b", or the opaque path
  std::string search() const;   // "" or "?query"
  std::string hash() const;     // "" or "#fragment"
  bool has_query() const;
  bool has_fragment() const;
  bool is_special() const;
  // The ASCII serialisation of the origin: "scheme://host[:port]", or "null" for an opaque origin.
  std::string origin() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  Url() = default;
  friend class UrlParser;

  void serialise();  // rebuilds href_ from the components
  std::string path_string() const;

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // the serialised host; nothing for a null host
  std::optional<std::uint16_t> port_;
  // The path segments; with an opaque path, exactly one element holding the whole path.
  std::vector<std::string> path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The application/x-www-form-urlencoded serializer: "name=value&..." with space as "+" and every
// byte outside [A-Za-z0-9*-._] percent-encoded in upper-case hex.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace tessary::url
