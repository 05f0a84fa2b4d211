// Domain to ASCII over ICU's UTS #46 implementation, with the options the URL Standard asks for:
// non-transitional processing, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off, and
// CheckHyphens and VerifyDnsLength off, which ICU cannot switch off, so the errors they raise are
// ignored instead.
#include <unicode/uidna.h>

#include <cstdint>
#include <memory>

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

// What CheckHyphens and VerifyDnsLength would report; with both off, none of it is an error.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct IdnaClose {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using IdnaPtr = std::unique_ptr<UIDNA, IdnaClose>;

// ICU's UTS #46 instance is immutable and safe to share between threads; it is made once.
const UIDNA* uts46() {
  static const IdnaPtr instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    IdnaPtr idna(uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                     UIDNA_NONTRANSITIONAL_TO_ASCII |
                                     UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                 &status));
    if (U_FAILURE(status)) idna.reset();
    return idna;
  }();
  return instance.get();
}

// Nothing when ICU reports an error the URL Standard keeps, or cannot run at all (it refuses,
// among others, a label of more than 1000 code points, as the web engine's own parser does).
std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return std::nullopt;
  }
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
        static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      // The first call told how long the result is.
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    // An all-ASCII domain is only lowercased, even where a label is not valid IDNA.
    result = ascii_lowercase(domain);
  } else {
    auto ascii = uts46_to_ascii(domain);
    if (!ascii) return std::nullopt;
    result = std::move(*ascii);
  }
  if (result.empty()) return std::nullopt;
  // Checked on the result, not the input: mapping and normalisation turn some sequences of
  // forbidden code points into allowed ones ("<" followed by U+0338 is U+226E).
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace tessary::url::detail
