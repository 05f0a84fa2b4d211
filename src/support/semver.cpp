/*
 * Parses versions by cutting from the right end inwards: build metadata, then the pre-release,
 * then the three numbers. Identifiers stay text, and `compare` orders numeric ones by length and
 * digits without converting them. That shortcut, and the dots `join` writes, rely on `parse`
 * having refused leading zeros and empty identifiers.
 */
#include "support/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tessary::semver {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<unsigned long long> number(std::string_view text) {
  // "0" passes and "01" does not. A value above the 64-bit range, such as 18446744073709551616,
  // makes from_chars report an error and is refused too.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  // Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part. The
  // callers rely on this to refuse stray dots. The parts are views into `text` and must not
  // outlive its characters.
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    // A dot is due once anything has been written, which holds because no parsed identifier is
    // empty.
    if (!text.empty()) text += '.';
    text += part;
  }
  return text;
}

std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a), b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    // Numeric identifiers have no leading zeros, so the longer one is the larger.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length the order of the digits is the order of the numbers; "9" against "10" was
    // already settled by length.
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

std::string Version::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + join(pre_release);
  if (!build.empty()) out += "+" + build;
  return out;
}

std::optional<Version> parse(std::string_view text) {
  Version version;
  // The build part goes first because it may hold hyphens: in "1.0.0+a-b" the hyphen must not
  // start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    if (!std::ranges::all_of(split(build, '.'), is_identifier)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to identifiers, so "1.0.0-a-b" has the
  // single identifier "a-b".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto identifier : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(identifier)) return std::nullopt;
      // This also refuses a numeric identifier too large for 64 bits.
      if (is_digits(identifier) && !number(identifier)) return std::nullopt;  // leading zero
      version.pre_release.emplace_back(identifier);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Equal here does not mean the same text: "1.0.0+a" and "1.0.0+b" compare equal.
std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0)
    return order;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  const auto common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i)
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  // All shared identifiers match by now, so the longer list wins: "alpha" comes before "alpha.1".
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tessary::semver
