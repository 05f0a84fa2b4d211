// What a response a page is about to show becomes: saved as a download, or the web engine's.
#include "page/response.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tessary {
namespace {

TEST(PageResponse, AnAttachmentIsSavedWhateverItsCase) {
  struct Case {
    std::optional<std::string> disposition;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"attachment", true},   {"ATTACHMENT", true},   {"Attachment", true},
      {"inline", false},      {"form-data", false},   {std::nullopt, false},
      {"", false},            {"attachments", false}, {"attach", false},
      {" attachment", false}, {std::string("attachment\0x", 12), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition.value_or("(none)"));
    EXPECT_EQ(page::saved_as_download({.disposition = c.disposition}), c.saved);
  }
}

}  // namespace
}  // namespace tessary
