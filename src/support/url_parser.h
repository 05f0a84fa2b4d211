#pragma once
// The basic URL parser, kept apart from the Url value type it fills.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/url.h"

namespace tessary::url {

bool is_special_scheme(std::string_view scheme);
// Nothing for schemes without one (file and every non-special scheme).
std::optional<std::uint16_t> default_port(std::string_view scheme);

class UrlParser {
 public:
  // The components of the result are filled; the caller serialises.
  static std::optional<Url> parse(std::string_view input, const Url* base);

 private:
  UrlParser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}
  std::optional<Url> run();

  char32_t at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? input_[static_cast<std::size_t>(i)]
               : kEof;
  }
  // The code points from the current one on.
  std::u32string_view from_pointer() const {
    const auto at_pointer = static_cast<std::size_t>(pointer_);
    return at_pointer <= input_.size() ? std::u32string_view(input_).substr(at_pointer)
                                       : std::u32string_view();
  }
  // The code points after the current one.
  std::u32string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::u32string_view(input_).substr(next) : std::u32string_view();
  }
  bool special() const { return special_; }
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  void shorten_path();

  static constexpr char32_t kEof = 0xFFFFFFFF;

  std::u32string input_;
  const Url* base_;
  Url url_;
  std::ptrdiff_t pointer_ = 0;
  std::u32string buffer_;
  bool special_ = false;
  // The path segment being read, already percent-encoded.
  std::string segment_;
};

}  // namespace tessary::url
