// A page's call through the bridge: the relay's head, the grant for the calling window and
// document, the argument text's decoding and the commands' argument readers.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <limits>

#include "check.h"
#include "config/config.h"
#include "bridge/arguments.h"
#include "bridge/capability_check.h"
#include "app/commands.h"
#include "platform/builtin_pages.h"
#include "platform/bridge_message.h"

namespace {

using namespace tessary;

constexpr std::array kCommands = {"connect_retry", "desktop_chrome", "desktop_inbox", "quick_hide", "quick_send",
                                  "window_start_dragging", "window_toggle_maximize",
                                  "notification_permission_granted"};
constexpr std::array kWindows = {"main", "quick", "popup-0"};

void read_arguments(const nlohmann::json& args) {
  if (auto flag = bridge::read_bool(args, "overlay")) FUZZ_CHECK(args.at("overlay").is_boolean());
  if (auto text = bridge::read_string(args, "text")) FUZZ_CHECK(args.at("text") == *text);
  if (auto unread = bridge::read_u32(args, "unread")) {
    const auto& number = args.at("unread");
    FUZZ_CHECK(number.is_number_integer() && number == *unread);
  }
  if (auto items = app::read_inbox_items(args, "fresh")) FUZZ_CHECK(items->size() == args.at("fresh").size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string command = input.ConsumeBool() ? kCommands[input.ConsumeIntegralInRange<std::size_t>(0, kCommands.size() - 1)]
                                                  : input.ConsumeRandomLengthString(64);
  const std::string window = input.ConsumeBool() ? kWindows[input.ConsumeIntegralInRange<std::size_t>(0, kWindows.size() - 1)]
                                                 : input.ConsumeRandomLengthString(32);
  std::string page_url = input.ConsumeRandomLengthString(256);
  if (input.ConsumeBool()) page_url = config::site_origin() + page_url;
  else if (input.ConsumeBool()) page_url = std::string(platform::kBuiltinOrigin) + page_url;
  const auto page = url::Url::parse(page_url);
  std::string origin;
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: origin = page ? bridge::own_origin(*page) : "null"; break;
    case 1: origin = "null"; break;
    default: origin = input.ConsumeRandomLengthString(64);
  }
  const bool top_level = input.ConsumeBool();
  const std::string rest = input.ConsumeRemainingBytesAsString();

  // The head the relay would write for this call reads back as the same call.
  const nlohmann::json written = {{"command", command}, {"url", page_url}, {"origin", origin},
                                  {"top", top_level}, {"size", rest.size()}, {"window", window}};
  const std::string head_text = written.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (const auto head = platform::parse_call_head(head_text)) {
    FUZZ_CHECK(head->top_level == top_level && head->size == rest.size() && head->window.has_value());
  } else {
    FUZZ_CHECK(false);
  }
  // And any other text is a head or refused, never a crash.
  (void)platform::parse_call_head(rest);

  const bridge::CallingPage calling{.url = page_url, .origin = origin, .top_level = top_level};
  static const auto grants = config::capabilities();
  const bool allowed = bridge::permitted(grants, command, window, calling);
  if (allowed) {
    FUZZ_CHECK(app::is_command(command) && page && origin != "null");
    FUZZ_CHECK(origin == bridge::own_origin(*page));
  }

  if (auto args = platform::parse_arguments(rest)) read_arguments(*args);
  return 0;
}
