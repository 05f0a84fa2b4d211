// Domain to ASCII over ICU's UTS #46 implementation, with the options the URL Standard asks for:
// non-transitional processing, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules off, and
// CheckHyphens and VerifyDnsLength off, which ICU cannot switch off, so the errors they raise are
// ignored instead.
#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <memory>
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

struct Converted {
  std::string ascii;
  std::uint32_t errors = 0;
};

// One run of ICU's nameToASCII. Nothing when ICU cannot run at all (it refuses, among others, a
// label of more than 1000 code points, as the web engine's own parser does).
std::optional<Converted> run_uts46(std::string_view domain) {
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
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return Converted{std::move(out), info.errors};
  }
  return std::nullopt;
}

// ICU's work grows with the square of the name (each converted label shifts the rest of it), so
// a long name goes to ICU in pieces of about this many bytes, cut at full stops, and the time
// grows with the name's length.
constexpr std::size_t kPieceBytes = 1024;

std::vector<std::string_view> pieces_of(std::string_view domain) {
  std::vector<std::string_view> pieces;
  while (domain.size() > kPieceBytes) {
    const auto stop = domain.find('.', kPieceBytes);
    if (stop == std::string_view::npos) break;
    pieces.push_back(domain.substr(0, stop));
    domain.remove_prefix(stop + 1);
  }
  pieces.push_back(domain);
  return pieces;
}

bool bidi_error(std::string_view piece, std::string_view probe_label) {
  if (piece.empty()) return false;  // no label to check
  std::string probed(piece);
  probed += '.';
  probed += probe_label;
  const auto converted = run_uts46(probed);
  return converted && (converted->errors & UIDNA_ERROR_BIDI) != 0;
}

// Nothing when ICU reports an error the URL Standard keeps, or cannot run at all.
//
// Every check but CheckBidi looks at one label at a time, so the pieces' results put together are
// the name's. CheckBidi looks at the whole name: when any label holds a right-to-left character,
// every label must meet the Bidi Rule. ICU reports that only for the piece it sees, so each piece
// is asked two more questions with a label added that decides the answer: after "1a" (a label
// that breaks the rule) the error shows iff the piece holds a right-to-left label, and after
// U+05D0 (a right-to-left label that keeps it) iff one of the piece's labels breaks the rule.
std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const auto pieces = pieces_of(domain);
  if (pieces.size() == 1) {
    auto converted = run_uts46(domain);
    if (!converted || (converted->errors & ~kIgnoredErrors) != 0) return std::nullopt;
    return std::move(converted->ascii);
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto piece = pieces[i];
    if (i > 0) out += '.';
    if (piece.empty()) continue;  // an empty label, which only VerifyDnsLength minds
    auto converted = run_uts46(piece);
    if (!converted || (converted->errors & ~(kIgnoredErrors | UIDNA_ERROR_BIDI)) != 0) return std::nullopt;
    out += converted->ascii;
  }
  const auto right_to_left = std::ranges::any_of(pieces, [](auto piece) { return bidi_error(piece, "1a"); });
  if (right_to_left &&
      std::ranges::any_of(pieces, [](auto piece) { return bidi_error(piece, "\xD7\x90"); }))
    return std::nullopt;
  return out;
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
