// The shell's texts in the user's language: the catalogue's language tag and direction, the
// placeholders translations fill in, and the built-in pages' texts with their escaping.
#include "support/i18n.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/page_text.h"

namespace tessary {
namespace {

// The header is the block of "Name: value" lines from a gettext catalogue, and only its Language
// field decides the tag.
TEST(I18nLanguage, TagFromTheCataloguesHeader) {
  struct Case {
    const char* name;
    std::string header;
    std::string tag;
  };
  // The locale form language_REGION.codeset@modifier is taken apart: "de_DE.UTF-8@euro" loses
  // ".UTF-8" and "@euro" and becomes "de-DE", while "@latin" carries a script and becomes "Latn".
  // A bad region costs only the region ("de_1234" gives "de"), but a bad or empty language falls
  // back to "en".
  const std::vector<Case> cases = {
      {"no catalogue: the built-in English", "", "en"},
      {"German", "Project-Id-Version: tessary 0.1.0\nLanguage: de\nMIME-Version: 1.0\n", "de"},
      {"Arabic", "Language: ar\nPlural-Forms: nplurals=6;\n", "ar"},
      {"region becomes a subtag", "Language: pt_BR\n", "pt-BR"},
      {"codeset and modifier dropped", "Language: de_DE.UTF-8@euro\n", "de-DE"},
      {"script modifier becomes a subtag", "Language: sr@latin\n", "sr-Latn"},
      {"case normalised", "Language: ZH_tw\n", "zh-TW"},
      {"three-letter language", "Language: ckb\n", "ckb"},
      {"spaces and carriage return", "Language:   fa \r\n", "fa"},
      {"empty field", "Language: \n", "en"},
      {"no field", "Content-Type: text/plain; charset=UTF-8\n", "en"},
      {"not a language", "Language: <script>\n", "en"},
      {"odd region ignored", "Language: de_1234\n", "de"},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::tag_from_header(c.header), c.tag) << c.name;
}

TEST(I18nLanguage, RightToLeftScripts) {
  struct Case {
    const char* tag;
    bool right_to_left;
  };
  // The whole language subtag counts, not its first letters: "ar-EG" is right to left, but "arn"
  // is not although it starts with "ar". A script subtag can decide too, as "ks-Latn" is left to
  // right. An empty tag counts as left to right.
  const std::vector<Case> cases = {
      {"ar", true},     {"ar-EG", true},  {"he", true},       {"fa", true},       {"ur", true},
      {"ckb", true},    {"yi", true},     {"en", false},      {"de", false},      {"pt-BR", false},
      {"arn", false},   {"", false},      {"ks-Latn", false}, {"sr-Cyrl", false}, {"zh-TW", false},
  };
  for (const auto& c : cases) EXPECT_EQ(i18n::is_right_to_left(c.tag), c.right_to_left) << c.tag;
}

TEST(I18nFormat, Placeholders) {
  struct Case {
    const char* pattern;
    std::vector<std::string_view> args;
    std::string out;
  };
  // Positions count from 1, so "%0$s" stays as text, as do "%d" and a lone "%" at the end. A
  // placeholder without an argument becomes empty, and surplus arguments are ignored. Arguments
  // are inserted as they are, so a "%s" inside one is not filled in.
  const std::vector<Case> cases = {
      {"About %s", {"Tessary"}, "About Tessary"},
      {"%s of %s", {"2", "5"}, "2 of 5"},
      {"%2$s and %1$s", {"first", "second"}, "second and first"},
      {"%s %%", {"110"}, "110 %"},
      {"no placeholder", {"unused"}, "no placeholder"},
      {"missing %s and %s", {"one"}, "missing one and "},
      {"%d is not ours", {"x"}, "%d is not ours"},
      {"trailing %", {}, "trailing %"},
      {"%0$s is no position", {"x"}, "%0$s is no position"},
      {"an argument is never read again: %s", {"%s %1$s"}, "an argument is never read again: %s %1$s"},
  };
  for (const auto& c : cases) {
    std::string out;
    // The arguments are passed as a braced list whose length is fixed in the source, so the row's
    // vector is spread out by its size. The default branch passes exactly two; a row with three
    // would need its own case.
    switch (c.args.size()) {
      case 0: out = i18n::format(c.pattern, {}); break;
      case 1: out = i18n::format(c.pattern, {c.args[0]}); break;
      default: out = i18n::format(c.pattern, {c.args[0], c.args[1]}); break;
    }
    EXPECT_EQ(out, c.out) << c.pattern;
  }
}

TEST(I18nCatalogue, BesideTheExecutable) {
  // The path goes from the executable's bin directory to share/locale beside it, so an unpacked
  // archive works like an installation under /usr.
  EXPECT_EQ(i18n::locale_dir("/usr/bin/tessary"), std::filesystem::path("/usr/share/locale"));
  EXPECT_EQ(i18n::locale_dir("/home/u/tessary-0.1.0/bin/tessary"), std::filesystem::path("/home/u/tessary-0.1.0/share/locale"));
}

// A translation that shouts its input, so a test sees which texts went through it.
std::string shouted(const std::string& msgid) { return "<" + msgid + ">"; }

TEST(PageText, MarksFilledInAndEscaped) {
  struct Case {
    const char* name;
    std::string page;
    page_text::Language language;
    std::string out;
  };
  // A default Language stands for the built-in English: the second row expects "en" and "ltr" from
  // it.
  const page_text::Language english;
  const page_text::Language arabic{.tag = "ar", .right_to_left = true};
  const std::vector<Case> cases = {
      {"no marks", "<p>plain</p>", english, "<p>plain</p>"},
      {"language and direction", R"(<html lang="{{lang}}" dir="{{dir}}">)", english, R"(<html lang="en" dir="ltr">)"},
      {"right to left", R"(<html lang="{{lang}}" dir="{{dir}}">)", arabic, R"(<html lang="ar" dir="rtl">)"},
      {"HTML text escaped", "<p>{{tr:Can't & \"so\"}}</p>", english, "<p>&lt;Can't &amp; &quot;so&quot;&gt;</p>"},
      {"script text a JSON literal that cannot end the script", "x = {{tr-js:a\"b</script>}};", english,
       "x = \"\\u003ca\\\"b\\u003c/script>>\";"},
      {"several marks", "{{tr:a}}-{{tr:b}}", english, "&lt;a&gt;-&lt;b&gt;"},
      {"unknown mark kept", "{{nope}} {{tr:a}}", english, "{{nope}} &lt;a&gt;"},
      {"unclosed mark kept", "{{tr:a", english, "{{tr:a"},
      {"template syntax of a translation is not read again", "{{tr:{{lang}}}}", arabic, "&lt;{{lang&gt;}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_text::localised(c.page, c.language, shouted), c.out) << c.name;
}

TEST(PageText, HtmlEscaped) {
  // The apostrophe is left alone, so escaped text fits between double quotes in an attribute but
  // not between single ones. Characters outside ASCII pass through unchanged.
  EXPECT_EQ(page_text::html_escaped(R"(<a href="x">'&'</a>)"), "&lt;a href=&quot;x&quot;&gt;'&amp;'&lt;/a&gt;");
  EXPECT_EQ(page_text::html_escaped("Verbindung wird hergestellt …"), "Verbindung wird hergestellt …");
}

// Every page the shell serves: each mark is one the page text knows, and in English the texts
// come out as they were written (the connect tests read them).
TEST(PageText, BuiltInPagesHaveOnlyKnownMarks) {
  const std::filesystem::path pages = std::filesystem::path(TESSARY_SOURCE_DIR) / "pages";
  int seen = 0;
  for (const auto& file : std::filesystem::directory_iterator(pages)) {
    if (file.path().extension() != ".html") continue;
    ++seen;
    std::ifstream in(file.path(), std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), {}};
    const auto out = page_text::localised(page, {}, [](const std::string& msgid) { return msgid; });
    // Unknown and unclosed marks are kept in the output, so a misspelt one in a page shows up here
    // as a leftover "{{".
    EXPECT_EQ(out.find("{{"), std::string::npos) << file.path();
    EXPECT_NE(out.find(R"(<html lang="en" dir="ltr">)"), std::string::npos) << file.path();
  }
  // Without a count, a moved or empty pages directory would let the loop pass without checking a
  // page.
  EXPECT_GE(seen, 3);
}

TEST(PageText, ConnectPageInEnglishAsWritten) {
  std::ifstream in(std::filesystem::path(TESSARY_SOURCE_DIR) / "pages" / "connect.html", std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(in), {}};
  // The translation returns its input, so any difference from the written text comes from the
  // escaping. The apostrophe in the heading and the "…" in both HTML and script must survive it.
  const auto out = page_text::localised(page, {}, [](const std::string& msgid) { return msgid; });
  for (const char* expected : {"<h1>Can't reach Tessary</h1>", "<p>Connecting to Tessary…</p>",
                               R"(network: "Check your connection. Tessary will keep trying.",)",
                               R"(retry.textContent = "Trying…";)"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace tessary
