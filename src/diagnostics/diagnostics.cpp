#include "diagnostics/diagnostics.h"

#include <nlohmann/json.hpp>

#include "support/log_redact.h"
#include "support/log.h"

namespace tessary::diagnostics {
namespace {

constexpr int kMaxDepth = 16;

}  // namespace

void log_snapshot(platform::Window& window, const std::string& trigger) {
  auto sent = window.eval_with_result(kSnapshotScript, [trigger](platform::Result<std::string> answer) {
    if (!answer) {
      log::get(log::Target::Diagnostics).warn("diagnostics eval failed: {}", answer.error().message);
      return;
    }
    log::get(log::Target::Diagnostics).info("diagnostics ({}): {}", trigger, redacted(*answer));
  });
  if (!sent) log::get(log::Target::Diagnostics).warn("diagnostics eval failed: {}", sent.error().message);
}

std::string redacted(const std::string& json_text) {
  // The site fills the snapshot's lists: values nested deeper than a log line needs are left
  // out, since writing a deeply nested value back out recurses once per level (a hundred
  // thousand levels would end the shell).
  const nlohmann::ordered_json::parser_callback_t shallow =
      [](int depth, nlohmann::ordered_json::parse_event_t, nlohmann::ordered_json&) { return depth <= kMaxDepth; };
  // Ordered, so the properties keep the page's order: href, title, sockets, errors.
  auto value = nlohmann::ordered_json::parse(json_text, shallow, false);
  if (value.is_discarded() || !value.is_object()) return json_text;
  if (auto href = value.find("href"); href != value.end()) {
    *href = href->is_string() ? log::redact(href->get<std::string>()) : std::string();
  }
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tessary::diagnostics
