// Domain to ASCII over libidn2.
//
// libidn2 layers IDNA2008 on top of UTS #46, and the URL Standard wants plain UTS #46 with
// CheckHyphens and VerifyDnsLength off. So libidn2 turns down some domains that browsers take:
// symbols such as U+2603 (IDNA2008 DISALLOWED, UTS #46 valid), labels with "--" in the third and
// fourth place or with a leading or trailing hyphen, and overlong labels. Those labels are mapped
// here piece by piece (the pieces between hyphens, each through libidn2) and encoded with our own
// Punycode. Pure-ASCII domains never reach libidn2 at all.
#include <idn2.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/url_codec.h"
#include "support/url_host.h"

namespace tessary::url::detail {
namespace {

bool is_forbidden_domain_code_point(unsigned char c) {
  static constexpr std::string_view kForbidden("\t\n\r #/:<>?@[\\]^|%\x7F");
  return c < 0x20 || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string ascii_lowercase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s)
    out.push_back(static_cast<char>(ascii_lower(static_cast<unsigned char>(c))));
  return out;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--";
}

struct Idn2Result {
  int rc = IDN2_OK;
  std::string text;
};

Idn2Result idn2_lookup(const std::string& input, int flags) {
  char* out = nullptr;
  Idn2Result result;
  result.rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                             reinterpret_cast<uint8_t**>(&out), flags);
  if (result.rc == IDN2_OK && out != nullptr) result.text = out;
  idn2_free(out);
  return result;
}

std::optional<std::string> idn2_decode_ace(const std::string& label) {
  char* out = nullptr;
  const int rc = idn2_to_unicode_8z8z(label.c_str(), &out, 0);
  std::optional<std::string> result;
  if (rc == IDN2_OK && out != nullptr) result = std::string(out);
  idn2_free(out);
  return result;
}

// libidn2 reports a label too long for DNS either way, depending on where it notices.
bool is_too_long(int rc) {
  return rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_PUNYCODE_BIG_OUTPUT;
}

// The errors that come from libidn2's checks beyond UTS #46 with the URL Standard's options.
bool is_stricter_than_uts46(int rc) {
  return rc == IDN2_DISALLOWED || rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND ||
         is_too_long(rc);
}

// The four code points that differ between transitional and non-transitional processing.
bool has_deviation(const std::u32string& s) {
  for (const char32_t c : s) {
    if (c == 0x00DF || c == 0x03C2 || c == 0x200C || c == 0x200D) return true;
  }
  return false;
}

// Right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, NKo and friends, and their presentation
// forms). The fallback below cannot run the bidi rule, so it refuses such labels instead.
bool has_right_to_left(const std::u32string& s) {
  for (const char32_t c : s) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
        (c >= 0x1E800 && c <= 0x1EFFF)) {
      return true;
    }
  }
  return false;
}

char punycode_digit(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::uint32_t punycode_adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / 700 : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((36 - 1) * 26) / 2) {
    delta /= 36 - 1;
    k += 36;
  }
  return k + (36 - 1 + 1) * delta / (delta + 38);
}

// RFC 3492 encoding of one label; nothing on overflow.
std::optional<std::string> punycode_encode(const std::u32string& input) {
  std::string out;
  for (const char32_t c : input) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const auto basic = static_cast<std::uint32_t>(out.size());
  if (basic > 0) out.push_back('-');
  std::uint32_t n = 0x80;
  std::uint64_t delta = 0;
  std::uint32_t bias = 72;
  std::uint32_t handled = basic;
  while (handled < input.size()) {
    char32_t m = 0x10FFFF + 1;
    for (const char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    delta += static_cast<std::uint64_t>(m - n) * (handled + 1);
    if (delta > 0xFFFFFFFFULL) return std::nullopt;
    n = m;
    for (const char32_t c : input) {
      if (c < n) ++delta;
      if (c != n) continue;
      auto q = static_cast<std::uint32_t>(delta);
      for (std::uint32_t k = 36;; k += 36) {
        const std::uint32_t t = k <= bias ? 1 : (k >= bias + 26 ? 26 : k - bias);
        if (q < t) break;
        out.push_back(punycode_digit(t + (q - t) % (36 - t)));
        q = (q - t) / (36 - t);
      }
      out.push_back(punycode_digit(q));
      bias = punycode_adapt(static_cast<std::uint32_t>(delta), handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

bool is_common_combining_mark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

// UTS #46 mapping of one hyphen-free piece through libidn2, back in Unicode.
std::optional<std::string> map_piece(const std::string& piece) {
  if (is_ascii(piece)) return ascii_lowercase(piece);
  const std::u32string code_points = decode_utf8(piece);
  // Transitional processing skips the IDNA2008 DISALLOWED test; it only differs on deviations.
  const auto mapped =
      idn2_lookup(piece, has_deviation(code_points) ? IDN2_NONTRANSITIONAL : IDN2_TRANSITIONAL);
  if (is_too_long(mapped.rc) && code_points.size() > 1) {
    // Too long for one DNS label: map it in halves, never cutting in front of a combining mark.
    std::size_t cut = code_points.size() / 2;
    while (cut < code_points.size() && is_common_combining_mark(code_points[cut])) ++cut;
    if (cut == code_points.size()) return std::nullopt;
    const std::u32string_view all(code_points);
    const auto head = map_piece(encode_utf8(all.substr(0, cut)));
    const auto tail = map_piece(encode_utf8(all.substr(cut)));
    if (!head || !tail) return std::nullopt;
    return *head + *tail;
  }
  if (mapped.rc != IDN2_OK) return std::nullopt;
  if (!starts_with_ace_prefix(mapped.text)) return mapped.text;
  return idn2_decode_ace(mapped.text);
}

std::optional<std::string> label_to_ascii_fallback(const std::string& label) {
  std::string mapped;
  std::size_t start = 0;
  for (;;) {
    const std::size_t hyphen = label.find('-', start);
    const std::string piece = label.substr(start, hyphen - start);
    if (!piece.empty()) {
      auto m = map_piece(piece);
      if (!m) return std::nullopt;
      mapped += *m;
    }
    if (hyphen == std::string::npos) break;
    mapped.push_back('-');
    start = hyphen + 1;
  }
  if (is_ascii(mapped)) return mapped;
  const std::u32string code_points = decode_utf8(mapped);
  if (has_right_to_left(code_points)) return std::nullopt;
  auto encoded = punycode_encode(code_points);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

std::optional<std::string> label_to_ascii(const std::string& label) {
  if (label.empty()) return label;
  if (is_ascii(label) && !starts_with_ace_prefix(label)) return ascii_lowercase(label);
  const auto result = idn2_lookup(label, IDN2_NONTRANSITIONAL);
  if (result.rc == IDN2_OK) return result.text;
  if (!is_ascii(label) && is_stricter_than_uts46(result.rc)) return label_to_ascii_fallback(label);
  return std::nullopt;
}

// UTS #46 maps these to U+002E before splitting into labels.
std::vector<std::string> split_labels(std::string_view domain) {
  std::vector<std::string> labels(1);
  const std::u32string code_points = decode_utf8(domain);
  for (const char32_t c : code_points) {
    if (c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61) {
      labels.emplace_back();
    } else {
      append_utf8(labels.back(), c);
    }
  }
  return labels;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  // Mapping never turns an ASCII code point into another one that is allowed, so a forbidden one
  // fails right away; this also keeps NUL bytes away from libidn2's C strings.
  for (const char c : domain) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string result;
  if (is_ascii(domain)) {
    // An all-ASCII domain is only lowercased, even where a label is not valid IDNA.
    result = ascii_lowercase(domain);
  } else {
    const auto whole = idn2_lookup(std::string(domain), IDN2_NONTRANSITIONAL);
    if (whole.rc == IDN2_OK) {
      result = whole.text;
    } else if (is_stricter_than_uts46(whole.rc)) {
      bool first = true;
      for (const auto& label : split_labels(domain)) {
        auto ascii = label_to_ascii(label);
        if (!ascii) return std::nullopt;
        if (!first) result.push_back('.');
        result += *ascii;
        first = false;
      }
    } else {
      return std::nullopt;
    }
  }
  if (result.empty()) return std::nullopt;
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace tessary::url::detail
