// The updater service's own checks that need no network: its configuration, the release
// document and the minisign texts. Downloads, signatures made by minisign and the install are
// proven against a real HTTPS server in tests/e2e/test_update_install.py.
#include "platform/updater/updater_service.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "platform/updater/minisign.h"
#include "platform/updater/release_document.h"

namespace tessary {
namespace {

// A minisign public key of the documented form (its secret key is nowhere: nothing verifies).
constexpr const char* kSomeKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjcxM0Y1NEQ4OUJDMTIyQgpSV1FyRXJ5SlRmVVRKM2x4cmFLeSt1TjdWdTQyZjRMMk5LZnV6MXZOb0FFNmlQczZRQ2U3dSt2RAo=";

// The defaults form a usable configuration, so a row that changes one argument is refused for that
// argument and nothing else.
platform::UpdaterSettings settings(std::vector<std::string> endpoints, std::string key = kSomeKey,
                                   std::string version = "0.1.0") {
  return {.endpoints = std::move(endpoints), .public_key = std::move(key), .version = std::move(version)};
}

// Construction accepts any settings; the refusal comes from obtain. The message tells the cases
// apart.
TEST(UpdaterService, UnusableConfigurationIsRefusedWhenObtained) {
  struct Case {
    platform::UpdaterSettings settings;
    std::string error;
  };
  // The row with two endpoints starts with a good one and is still refused, so a usable first
  // entry does not excuse the next. Plain http is refused for a loopback address as well, and
  // "1.0" fails because a semantic version needs three numbers.
  const std::vector<Case> cases = {
      {settings({"https://tessary.app/l.json"}, ""), "updates are not configured in this build (no public key)"},
      {settings({}), "no update endpoint is configured"},
      {settings({"http://127.0.0.1/desktop/latest.json"}), "the update endpoint http://127.0.0.1/desktop/latest.json is not https; refused"},
      {settings({"https://tessary.app/desktop/latest.json", "ftp://tessary.app/x"}), "the update endpoint ftp://tessary.app/x is not https; refused"},
      {settings({"https://tessary.app/l.json"}, "not base64!"), "the configured public key is not base64"},
      {settings({"https://tessary.app/l.json"}, "aGVsbG8K"), "the configured public key is not a minisign public-key file"},
      {settings({"https://tessary.app/l.json"}, kSomeKey, "1.0"),
       "the running version \"1.0\" is not a semantic version"},
  };
  for (const auto& c : cases) {
    updater::UpdaterService service(c.settings, "/usr/bin/tessary");
    auto obtained = service.obtain();
    ASSERT_FALSE(obtained.has_value()) << c.error;
    EXPECT_EQ(obtained.error().message, c.error);
    // One kind for all rows: the user is shown the same short line, while the message keeps the
    // exact cause for the log.
    EXPECT_EQ(obtained.error().kind, platform::UpdateErrorKind::NotConfigured);
  }
  // The counterpart to the rows above: the build's own endpoint with the default key and version
  // must pass, which shows that the refusals do not come from the shared defaults.
  updater::UpdaterService usable(settings({config::updater_endpoint()}), "/usr/bin/tessary");
  EXPECT_TRUE(usable.configured());
  EXPECT_TRUE(usable.obtain().has_value());
}

// No key without an owner: a build that was not given one explicitly has self-update off.
TEST(UpdaterService, TheBuildsKeyIsEitherAbsentOrAMinisignKeyOfTheDocumentedForm) {
  EXPECT_TRUE(config::updater_endpoint().starts_with("https://"));
  updater::UpdaterService built(settings({config::updater_endpoint()}, std::string(config::updater_public_key())),
                                "/usr/bin/tessary");
  // Both kinds of build must pass this test, so it follows the key that was compiled in. Without
  // one, the service has to report itself unconfigured and refuse to be obtained.
  if (config::updater_public_key().empty()) {
    EXPECT_FALSE(built.configured());
    ASSERT_FALSE(built.obtain().has_value());
    EXPECT_EQ(built.obtain().error().kind, platform::UpdateErrorKind::NotConfigured);
  } else {
    // 152 base64 characters are 38 groups of four, which hold at most 114 bytes. A key that was
    // cut or pasted with extra characters fails here before it is parsed.
    EXPECT_EQ(config::updater_public_key().size(), 152u);
    EXPECT_TRUE(updater::parse_public_key(config::updater_public_key()).has_value());
    EXPECT_TRUE(built.configured());
  }
  // A key and an endpoint are both required. Each line leaves out one of them and keeps the other.
  EXPECT_FALSE(updater::UpdaterService(settings({config::updater_endpoint()}, ""), "/usr/bin/tessary").configured());
  EXPECT_FALSE(updater::UpdaterService(settings({}), "/usr/bin/tessary").configured());
}

TEST(ReleaseDocument, FieldsAreCheckedAndThePlatformsEntryChosen) {
  const std::string target = "linux-x86_64";
  struct Case {
    std::string json;
    std::string error;  // empty: parses
  };
  // In this raw string \n is two characters, an escape that the JSON parser turns into a line
  // break. The signature is not a well-formed one, yet the last row parses with it: parse_release
  // only needs it to be text, and the check of its content belongs to the minisign functions.
  const std::string sig = R"("signature": "untrusted comment: x\nRUS\ntrusted comment: version:2.0.0\nAA==\n")";
  // Each row gets a little further than the one before, so its error shows which check stopped it.
  // A version given as the number 2 is reported like a missing one. Notes may be absent, as the
  // row that fails on "platforms" shows, but must be text if present. The http row's message names
  // the URL without its query, so a token there does not reach the log.
  const std::vector<Case> cases = {
      {"{", "the release document is not JSON"},
      {"[]", "the release document is not a JSON object"},
      {R"({"platforms": {}})", "the release document has no text \"version\""},
      {R"({"version": 2, "platforms": {}})", "the release document has no text \"version\""},
      {R"({"version": "v2.0.0", "platforms": {}})", "the release document's version \"v2.0.0\" is not a semantic version"},
      {R"({"version": "2.0.0", "notes": 5, "platforms": {}})", "the release document has no text \"notes\""},
      {R"({"version": "2.0.0"})", "the release document has no \"platforms\" object"},
      {R"({"version": "2.0.0", "platforms": {"linux-aarch64": {}}})", "the release document has no package for linux-x86_64"},
      {R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "https://h/p"}}})",
       "the release document has no text \"signature\" for linux-x86_64"},
      {R"({"version": "2.0.0", "platforms": {"linux-x86_64": {"url": "http://h/p?token=secret", )" + sig + "}}}",
       "the package URL http://h/p is not https; refused"},
      {R"({"version": "2.0.0-rc.1+7", "notes": "n", "pub_date": "d", "platforms": {"linux-x86_64": {"url": "https://h/p", )" + sig + "}}}", ""},
  };
  for (const auto& c : cases) {
    auto release = updater::parse_release(c.json, target);
    // An empty error marks the row that must parse. Its version differs from the one in the
    // signature's trusted comment, so parse_release does not compare the two.
    if (c.error.empty()) {
      ASSERT_TRUE(release.has_value()) << release.error().message;
      EXPECT_EQ(release->version.text(), "2.0.0-rc.1+7");
      EXPECT_EQ(release->url, "https://h/p");
      EXPECT_EQ(release->notes, "n");
    } else {
      ASSERT_FALSE(release.has_value()) << c.json;
      EXPECT_EQ(release.error().message, c.error) << c.json;
    }
  }
}

TEST(Minisign, TrustedCommentFields) {
  EXPECT_EQ(updater::trusted_field("version:1.2.3 file:tessary-1.2.3-linux-x86_64", "file"), "tessary-1.2.3-linux-x86_64");
  // The name must start a field: "myfile:" contains "file:" but is passed over, and the later
  // field supplies "b".
  EXPECT_EQ(updater::trusted_field("myfile:a file:b", "file"), "b");
  EXPECT_EQ(updater::trusted_field("file:a file:b", "file"), "a");  // the first counts
  // The colon must follow the name directly, so neither "files:a" nor "filex" matches. An absent
  // field and one with an empty value, as in the next line, both give "" and cannot be told apart
  // by the result.
  EXPECT_EQ(updater::trusted_field("files:a filex b", "file"), "");
  EXPECT_EQ(updater::trusted_field("file:", "file"), "");
}

TEST(Minisign, TrustedCommentVersionField) {
  EXPECT_EQ(updater::trusted_version("version:1.2.3 file:tessary"), "1.2.3");
  // A tab separates fields as a space does, and the version need not come first.
  EXPECT_EQ(updater::trusted_version("file:x\tversion:0.2.0-rc.1"), "0.2.0-rc.1");
  // A comment without a version gives "", so a caller has to treat the empty text as "no version
  // stated".
  EXPECT_EQ(updater::trusted_version("timestamp:1700000000 file:tessary"), "");
  EXPECT_EQ(updater::trusted_version("myversion:1.2.3"), "");
}

TEST(Minisign, MalformedSignaturesAreRefused) {
  // The texts are an empty one, one that ends after the first line, one with all four lines but
  // far too little data in them, and one whose first line lacks the "untrusted comment:" prefix.
  for (const char* text : {"", "untrusted comment: x\n", "untrusted comment: x\nRUS\ntrusted comment: y\nAA==\n",
                           "comment\nRWQrEryJTfUTJ3lxraKy+uN7Vu42f4L2NKfuz1vNoAE6iPs6QCe7u+vD\ntrusted comment: y\nAA==\n"}) {
    EXPECT_FALSE(updater::parse_signature(text).has_value()) << text;
  }
}

// Inputs fuzzing found: each once crashed or tripped a sanitizer.
TEST(Minisign, FuzzerFindingsAreRefusedCleanly) {
  // An empty text reached libsodium's base64 decoder with a null buffer.
  for (const char* text : {"", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKCg==" /* "untrusted comment: x\n\n" */}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(updater::parse_public_key(text).has_value());
  }
  // All four lines are there, but the two that should hold base64 are empty. The right number of
  // lines is not enough, and the empty text must be refused as in the key parser above.
  EXPECT_FALSE(updater::parse_signature("untrusted comment: x\n\ntrusted comment: y\n\n").has_value());
}

}  // namespace
}  // namespace tessary
