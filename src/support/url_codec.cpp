/*
 * Converts between UTF-8 bytes and code points, and writes or reads percent-encoding. decode_utf8
 * puts U+FFFD where bytes make no sense, so its callers have no error to handle. On the way out,
 * append_percent_encoded asks in_encode_set whether a code point stays as it is or becomes escaped
 * UTF-8 bytes. No function keeps state between calls.
 */
#include "support/url_codec.h"

#include <cstdint>

namespace tessary::url::detail {

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  char32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  // The range the next continuation byte must fall in; some lead bytes narrow it for the byte
  // right after them.
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (b <= 0x7F) {
        out.push_back(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        needed = 1;
        code_point = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // After 0xE0 a lower second byte would be an overlong form; after 0xED a higher one would
        // give a surrogate.
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code_point = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // These limits keep the result between U+10000 and U+10FFFF.
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = b & 0x07;
      } else {
        out.push_back(U'\uFFFD');
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The broken sequence ends here; this byte starts afresh.
      code_point = 0;
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.push_back(U'\uFFFD');
      // The byte is read again as a possible lead byte: E2 41 gives U+FFFD and then "A". With
      // needed back at 0 it is consumed next time, so the loop still ends.
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    code_point = (code_point << 6) | (b & 0x3F);
    if (++seen == needed) {
      out.push_back(code_point);
      code_point = 0;
      needed = 0;
      seen = 0;
    }
  }
  // Input that stops inside a sequence gives one U+FFFD, however many of its bytes were read.
  if (needed != 0) out.push_back(U'\uFFFD');
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Lone surrogates and values past U+10FFFF cannot be encoded; they stand in as U+FFFD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

// The cases depend on their order, since the larger sets fall through to the smaller ones. "%" is
// only in kComponent and kFormUrlencoded, so with the other sets an escape already in the text is
// kept as written.
bool in_encode_set(char32_t c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  // Each set adds its own ASCII code points to the ones of the sets before it.
  switch (set) {
    case EncodeSet::kFormUrlencoded:
      if (c == '!' || (c >= '\'' && c <= ')') || c == '~') return true;
      [[fallthrough]];
    case EncodeSet::kComponent:
      if ((c >= '$' && c <= '&') || c == '+' || c == ',') return true;
      [[fallthrough]];
    case EncodeSet::kUserinfo:
      if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
          c == '|') {
        return true;
      }
      [[fallthrough]];
    case EncodeSet::kPath:
      if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
      [[fallthrough]];
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      // This set stands apart from the fall-through chain: kPath and kUserinfo end at kQuery and
      // leave the apostrophe alone.
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kC0Control:
      return false;
  }
  return false;
}

void append_percent_encoded(std::string& out, char32_t c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_encode_set(c, set)) {
    // Whatever lies outside 0x20 to 0x7E is in every set, so the cast loses nothing.
    out.push_back(static_cast<char>(c));
    return;
  }
  // At most four UTF-8 bytes, each written as three characters.
  char bytes[4];
  std::size_t count = 0;
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    bytes[count++] = static_cast<char>(c);
  } else if (c < 0x800) {
    bytes[count++] = static_cast<char>(0xC0 | (c >> 6));
    bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[count++] = static_cast<char>(0xE0 | (c >> 12));
    bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    bytes[count++] = static_cast<char>(0xF0 | (c >> 18));
    bytes[count++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[count++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  char encoded[12];
  for (std::size_t i = 0; i < count; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // U+00E9 has the bytes C3 A9 and comes out as "%C3%A9".
    encoded[3 * i] = '%';
    encoded[3 * i + 1] = kHex[b >> 4];
    encoded[3 * i + 2] = kHex[b & 0x0F];
  }
  out.append(encoded, 3 * count);
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Past the end, 0 stands in; it is no hex digit, so a cut-off "%4" is copied as it is.
    const auto hi = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0U;
    const auto lo = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0U;
    if (bytes[i] == '%' && is_ascii_hex_digit(hi) && is_ascii_hex_digit(lo)) {
      out.push_back(static_cast<char>(hex_value(hi) * 16 + hex_value(lo)));
      // Decoded bytes are not looked at again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

}  // namespace tessary::url::detail
