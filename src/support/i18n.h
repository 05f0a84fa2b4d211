#pragma once
// The shell's own texts in the user's language: menus, dialogs, banners, the built-in pages.
// Every text a user reads goes through `tr`; log lines never do (they are for developers, and
// docs and tests quote them in English). The catalogue is the gettext domain "tessary", found
// at <executable's folder>/../share/locale, in the installed package, the unpacked archive and
// the build tree alike (docs/translating.md).
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tessary::i18n {

inline constexpr const char* kDomain = "tessary";

// The text in the user's language, or `msgid` itself when the catalogue has none. The pointer
// stays valid for the life of the process. xgettext's keyword: tr.
const char* tr(const char* msgid);

// The form of `singular` or `plural` that fits `count` in the user's language (Arabic has six).
// xgettext's keyword: tr_plural:1,2.
const char* tr_plural(const char* singular, const char* plural, unsigned long count);

// Marks a text in a table for the catalogue without translating it there; `tr` translates it
// where it is shown. xgettext's keyword: N_.
constexpr const char* N_(const char* msgid) { return msgid; }

// Once at start-up (app::run), before the first text: the locale from the environment (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) and the catalogue beside `executable` (an absolute path; otherwise
// gettext's own folder).
void set_up(const std::filesystem::path& executable);

// Where the catalogues of a shell at `executable` are: <its folder>/../share/locale.
std::filesystem::path locale_dir(const std::filesystem::path& executable);

// `pattern` with each "%s" replaced by the next of `args`, "%N$s" by the Nth and "%%" by "%"
// (the c-format subset msgfmt --check holds translations to). A missing argument is empty.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> args);

// The language of the catalogue in use as an HTML language tag ("de", "pt-BR"; "en" when the
// texts are the built-in English ones), and whether it is written right to left.
std::string language_tag();
bool right_to_left();

// The pure parts of the two above: the tag a catalogue's header names ("Language: pt_BR"), and
// whether a tag's script runs right to left.
std::string tag_from_header(std::string_view header);
bool is_right_to_left(std::string_view tag);

}  // namespace tessary::i18n
