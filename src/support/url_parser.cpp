// The basic URL parser: one pass over the input's code points, driven by a state machine whose
// states carry the names the URL Standard gives them.
#include "support/url_parser.h"

#include <cstdint>

#include "support/url_codec.h"
#include "support/url_host.h"

namespace tessary::url {

using detail::EncodeSet;

namespace {

// The states of UrlParser::run(). Each turn of its loop handles one code point in one state; a
// state that finds the code point belongs to the next one steps the pointer back before handing
// over.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// "|" is accepted for ":" here; kPath rewrites it when the letter becomes the first segment of a
// file path.
bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && detail::is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && detail::is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter must be a whole segment: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Only `a` is lowercased, so `b` must already be in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (detail::ascii_lower(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i])) {
      return false;
    }
  }
  return true;
}

// Encoded dots count as dots. The path encode set leaves "%" alone, so "%2e" arrives here as it
// was typed.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }

}  // namespace

// In run() this decides, among other things, whether a backslash counts as a slash, whether an
// empty host is allowed and how the host is parsed.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// "file" is special too but has no default port, so it gets nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Removes the last segment, for ".." and for relative references. A file path that is just a drive
// letter stays, so ".." cannot climb above {"C:"}; on an empty path nothing happens.
void UrlParser::shorten_path() {
  auto& path = url_.path_;
  if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
    return;
  }
  if (!path.empty()) path.pop_back();
}

std::optional<Url> UrlParser::parse(std::string_view input, const Url* base) {
  // Decoded up front, so that pointer_ and the lookahead count code points, not bytes.
  std::u32string code_points = detail::decode_utf8(input);
  std::size_t begin = 0;
  std::size_t end = code_points.size();
  while (begin < end && is_c0_control_or_space(code_points[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(code_points[end - 1])) --end;
  // Trimmed and rid of tabs and newlines in place: the input may be hundreds of kilobytes.
  std::size_t kept = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = code_points[i];
    // `kept` never passes `i`, so no unread character is overwritten. Tabs and newlines go from
    // the middle too: "ht", a newline and "tp:" read as "http:".
    if (c != '\t' && c != '\n' && c != '\r') code_points[kept++] = c;
  }
  code_points.resize(kept);
  UrlParser parser(std::move(code_points), base);
  return parser.run();
}

// The end of input is a turn of its own, with c == kEof, in which the current state finishes its
// work. A state that steps back at the end gives the next state that same turn, so the chain runs
// on until one of them does not step back.
std::optional<Url> UrlParser::run() {
  State state = State::kSchemeStart;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  // Only the states that take a character through "else" fail; each returns at once.
  for (;; ++pointer_) {
    const char32_t c = at(pointer_);
    switch (state) {
      case State::kSchemeStart:
        if (detail::is_ascii_alpha(c)) {
          // Lowercased as it is read, so later scheme comparisons can be exact.
          buffer_.push_back(detail::ascii_lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --pointer_;
        }
        break;

      case State::kScheme:
        if (detail::is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(detail::ascii_lower(c));
        } else if (c == ':') {
          // Must come before the tests below, which depend on the new scheme.
          set_scheme(detail::encode_utf8(buffer_));
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state = State::kFile;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining().starts_with(U"/")) {
            state = State::kPathOrAuthority;
            // Skips the slash just seen ahead, so kPathOrAuthority starts on what follows it.
            ++pointer_;
          } else {
            url_.opaque_path_ = true;
            // kOpaquePath appends to path_[0], so that one element has to exist even if the path
            // turns out empty.
            url_.path_.assign(1, std::string());
            state = State::kOpaquePath;
          }
        } else {
          // Not a scheme after all: start over, reading the input as relative.
          buffer_.clear();
          state = State::kNoScheme;
          // The loop's increment brings this to 0, the first code point.
          pointer_ = -1;
        }
        break;

      case State::kNoScheme:
        // An opaque path has no segments to resolve against, so such a base accepts nothing but a
        // fragment.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return std::nullopt;
        if (base_->opaque_path_ && c == '#') {
          set_scheme(base_->scheme_);
          url_.path_ = base_->path_;
          url_.opaque_path_ = true;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else if (base_->scheme_ != "file") {
          state = State::kRelative;
          --pointer_;
        } else {
          state = State::kFile;
          --pointer_;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with(U"/")) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          // A single slash, or none, is relative to the base; kRelative sees this code point
          // again.
          state = State::kRelative;
          --pointer_;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          // The first slash is already consumed, so kPath begins with the first segment itself.
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kRelative:
        set_scheme(base_->scheme_);
        if (c == '/' || (special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          // If the input ends here, these copies are the result: an empty reference gives the base
          // without its fragment.
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            // A new path drops the base's query and last segment: "c" against /a/b leaves {"a"},
            // and kPath then adds "c".
            url_.query_.reset();
            shorten_path();
            state = State::kPath;
            --pointer_;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // The base's path is not copied, since a leading slash replaces all of it.
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        // Both branches go on to the same state, so missing slashes are tolerated: without a base
        // of the same scheme, "https:h" still has the host "h".
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with(U"/")) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        // Swallows any number of extra slashes of either kind before the authority.
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer_;
        }
        break;

      case State::kAuthority:
        // Credentials can only be told from a host once an "@" turns up, so the text waits in
        // buffer_ until then.
        if (c == '@') {
          // An earlier "@" belongs to the credentials: written as "%40" where the buffer starts.
          if (at_sign_seen) (password_token_seen ? url_.password_ : url_.username_) += "%40";
          at_sign_seen = true;
          for (const char32_t cp : buffer_) {
            // Only the first colon separates name from password. Later ones belong to the password
            // and are written as "%3A".
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            detail::append_percent_encoded(password_token_seen ? url_.password_ : url_.username_,
                                           cp, EncodeSet::kUserinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // Credentials with no host after them are an error.
          if (at_sign_seen && buffer_.empty()) return std::nullopt;
          // Goes back to read the buffered text again as host and port. For "h:80/" the buffer
          // holds four code points, so the pointer moves back five and the loop's increment lands
          // on "h".
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = State::kHost;
        } else {
          buffer_.push_back(c);
        }
        break;

      case State::kHost:
        // Colons inside brackets are part of an IPv6 address, not the start of a port.
        if (c == ':' && !inside_brackets) {
          // A port needs a host before it, for non-special schemes as well.
          if (buffer_.empty()) return std::nullopt;
          auto host = detail::parse_host(detail::encode_utf8(buffer_), !special());
          if (!host) return std::nullopt;
          url_.host_ = std::move(*host);
          buffer_.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // kPathStart has to see the delimiter itself, to tell a path from a query or fragment.
          --pointer_;
          // Only special schemes insist on a host; for the others the result is an empty host,
          // which is not the same as none.
          if (special() && buffer_.empty()) return std::nullopt;
          auto host = detail::parse_host(detail::encode_utf8(buffer_), !special());
          if (!host) return std::nullopt;
          url_.host_ = std::move(*host);
          buffer_.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer_.push_back(c);
        }
        break;

      case State::kPort:
        if (detail::is_ascii_digit(c)) {
          buffer_.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // A colon with no digits after it is accepted and leaves the port unset.
          if (!buffer_.empty()) {
            std::uint32_t port = 0;
            for (const char32_t d : buffer_) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so a long run of digits cannot overflow; leading zeros
              // do no harm.
              if (port > 65535) return std::nullopt;
            }
            const auto value = static_cast<std::uint16_t>(port);
            // A default port is dropped, so https with ":443" serialises, and compares, the same
            // as without it.
            if (default_port(url_.scheme_) == value) {
              url_.port_.reset();
            } else {
              url_.port_ = value;
            }
            buffer_.clear();
          }
          state = State::kPathStart;
          --pointer_;
        } else {
          return std::nullopt;
        }
        break;

      case State::kFile:
        set_scheme("file");
        // Empty rather than null, so that serialise() still writes "//" and a local path comes out
        // with three slashes.
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          // As in kRelative, input that ends here keeps the base's host, path and query.
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A reference that starts with a drive letter names a whole path, so nothing of the
            // base's path is kept.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::kPath;
            --pointer_;
          }
        } else {
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              // A path from the root stays on the base's drive: "/x" against C:/a gives C:/x.
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          // Tested before parse_host, since "C:" or "C|" would otherwise be taken for a host. The
          // letter goes into segment_, where kPath carries on with it as its first segment.
          if (is_windows_drive_letter(std::u32string_view(buffer_))) {
            // A drive letter where the host would be: it starts the path.
            segment_ = detail::encode_utf8(buffer_);
            buffer_.clear();
            state = State::kPath;
          } else if (buffer_.empty()) {
            url_.host_ = std::string();
            state = State::kPathStart;
          } else {
            auto host = detail::parse_host(detail::encode_utf8(buffer_), false);
            if (!host) return std::nullopt;
            // "localhost" means the same as no host name here, so both spellings serialise alike.
            if (*host == "localhost") host->clear();
            url_.host_ = std::move(*host);
            buffer_.clear();
            state = State::kPathStart;
          }
        } else {
          buffer_.push_back(c);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          // A slash is consumed here and anything else goes to kPath. At the end of input kPath
          // then adds one empty segment, so a special URL has at least the path "/".
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query_ = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          // A non-special URL that ends here keeps an empty path, with no slash added.
          state = State::kPath;
          if (c != '/') --pointer_;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          std::string segment = std::move(segment_);
          // A moved-from string has no promised content, so it is cleared before the next segment
          // is collected.
          segment_.clear();
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot_segment(segment)) {
            shorten_path();
            // With no slash after it, ".." still names a directory, so an empty segment keeps the
            // final slash: /a/b/.. gives {"a", ""}, written "/a/".
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot_segment(segment) && !slash) {
            // The same for a final ".": /a/. gives "/a/". Followed by a slash, "." adds nothing at
            // all.
            url_.path_.emplace_back();
          } else if (!is_single_dot_segment(segment)) {
            std::string item = std::move(segment);
            // Only the first segment can be a drive. Writing "C|" as "C:" is what lets
            // shorten_path() recognise and keep it.
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(item)) {
              item[1] = ':';
            }
            // Empty segments are kept, so "a//b" has three.
            url_.path_.push_back(std::move(item));
          }
          if (c == '?') {
            url_.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          }
        } else {
          detail::append_percent_encoded(segment_, c, EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would be lost by later trimming.
          const auto rest = remaining();
          // Only the last space of a run has the mark right after it: two spaces before "?" become
          // " %20".
          url_.path_[0] += (rest.starts_with(U"?") || rest.starts_with(U"#")) ? "%20" : " ";
        } else if (c != kEof) {
          // Just controls and non-ASCII are escaped, so quotes and angle brackets stay as typed.
          detail::append_percent_encoded(url_.path_[0], c, EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        // The query is always encoded as UTF-8, so it is encoded as it is read.
        if (c == '#') {
          // The first "#" ends the query; a later one is ordinary fragment text and is not
          // escaped.
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          // With a special scheme an apostrophe becomes "%27"; otherwise it stays.
          detail::append_percent_encoded(
              *url_.query_, c, special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof) detail::append_percent_encoded(*url_.fragment_, c, EncodeSet::kFragment);
        break;
    }
    // Tested after the state has run, so kEof gets its turn. A state that stepped back has put
    // pointer_ below the size again, which keeps the loop going.
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return std::move(url_);
  }
}

}  // namespace tessary::url
