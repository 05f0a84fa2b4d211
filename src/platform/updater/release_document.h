#pragma once
// The release document the update endpoint serves (its format is in docs/updates.md): the latest
// version, its notes and date, and per platform target the package's URL and its minisign
// signature.
#include <string>
#include <string_view>

#include "platform/result.h"
#include "support/log_redact.h"
#include "support/semver.h"

namespace tessary::updater {

struct Release {
  semver::Version version;
  std::string notes;
  std::string pub_date;
  std::string url;        // https only
  std::string signature;  // the text of the package's .minisig file
};

// The release for `target` ("linux-x86_64"). Fails with a text that says what is wrong: not
// JSON, a missing or mistyped field, a version that is not semantic, no entry for the target,
// a package URL that is not https.
platform::Result<Release> parse_release(std::string_view json, std::string_view target);

// The platform target of this build: "linux-" and the processor ("x86_64", "aarch64").
std::string_view current_target();

// Whether `url` parses as an absolute https URL with a host.
bool is_https(std::string_view url);

}  // namespace tessary::updater
