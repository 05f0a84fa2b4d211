/*
 * Settles a page's permission requests from kept answers or by asking the user. `on_request` has
 * `decide` judge the request: an Allow or Deny is answered on the spot, while Ask queues the
 * answer callback in `waiting_` under the origin and the sorted kinds, and just the first in a
 * queue opens a dialog. The dialog's result comes back through `answered`, which stores it and
 * then calls the callbacks waiting under that key. `mutex_` guards `waiting_`, and is not held
 * while a dialog opens or a callback runs.
 */
#include "permissions/permissions.h"

#include <algorithm>

#include "config/config.h"
#include "config/names.h"
#include "main_window/main_window.h"
#include "support/log_redact.h"
#include "site/site.h"
#include "support/log.h"
#include "support/xdg.h"
#include "support/i18n.h"

namespace tessary::permissions {
namespace {

using platform::PermissionKind;
using i18n::tr;

log::Logger& logger() { return log::get(log::Target::Root); }

bool has(const std::vector<PermissionKind>& kinds, PermissionKind kind) {
  return std::ranges::find(kinds, kind) != kinds.end();
}

// Empty when the URL does not parse or its origin is opaque ("null"). `decide` refuses an empty
// origin outright, so two pages without a usable one never count as the same site.
std::string page_origin(const std::string& page_url) {
  const auto url = url::Url::parse(page_url);
  if (!url || url->origin() == "null") return {};
  return url->origin();
}

// One refused kind denies the whole request; otherwise one unanswered kind makes it ask for all.
// Camera allowed and microphone unanswered gives Ask; camera allowed and microphone refused gives
// Deny with no prompt.
Verdict from_answers(const platform::PermissionRequest& request, const std::string& origin, PermissionStore& store) {
  // Asked for alone, the device list never prompts: one allowed device kind is enough, and no
  // answer counts as a refusal.
  if (request.kinds.size() == 1 && request.kinds.front() == PermissionKind::DeviceList) {
    const bool allowed = store.answer(origin, PermissionKind::Camera).value_or(false) ||
                         store.answer(origin, PermissionKind::Microphone).value_or(false);
    return {allowed ? Decision::Allow : Decision::Deny, origin, "follows the camera and microphone answers"};
  }
  bool all_allowed = true;
  for (const auto kind : request.kinds) {
    // Beside other kinds the device list has no say; their answers decide.
    if (kind == PermissionKind::DeviceList) continue;
    const auto kept = store.answer(origin, kind);
    // An unanswered kind equals neither false nor true: it passes here and clears `all_allowed`
    // below.
    if (kept == false) return {Decision::Deny, origin, "denied before"};
    all_allowed = all_allowed && kept == true;
  }
  if (all_allowed) return {Decision::Allow, origin, "allowed before"};
  return {Decision::Ask, origin, "asking"};
}

}  // namespace

// Kept answers are read last, so one given to the site cannot serve another window or origin. A
// request without kinds has to be refused before that: the loop in `from_answers` would find
// nothing against it and allow it.
Verdict decide(const platform::PermissionRequest& request, const std::string& site_origin, PermissionStore& store) {
  const auto origin = page_origin(request.page_url);
  if (request.kinds.empty()) return {Decision::Deny, origin, "nothing asked"};
  if (request.window_label != window_labels::kMain) return {Decision::Deny, origin, "not the main window"};
  if (origin.empty() || origin != site_origin) return {Decision::Deny, origin, "not the site"};
  return from_answers(request, origin, store);
}

std::string describe(const std::vector<PermissionKind>& kinds) {
  std::vector<std::string> parts;
  const bool camera = has(kinds, PermissionKind::Camera);
  const bool microphone = has(kinds, PermissionKind::Microphone);
  if (camera && microphone)
    parts.emplace_back("camera and microphone");
  else if (camera)
    parts.emplace_back("camera");
  else if (microphone)
    parts.emplace_back("microphone");
  if (has(kinds, PermissionKind::ScreenSharing)) parts.emplace_back("screen");
  if (has(kinds, PermissionKind::Geolocation)) parts.emplace_back("location");
  if (has(kinds, PermissionKind::ClipboardRead)) parts.emplace_back("clipboard");
  if (has(kinds, PermissionKind::DeviceList) && parts.empty()) parts.emplace_back("list of cameras and microphones");
  std::string text;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    // The last part is joined by " and ", earlier ones by a comma: "camera, screen and location".
    if (index > 0) text += index + 1 == parts.size() ? " and " : ", ";
    text += parts[index];
  }
  return text;
}

platform::MessageDialog prompt(const std::string& origin, const std::vector<PermissionKind>& kinds,
                               const std::string& window_label) {
  // The things asked for, each with its own possessive ("your camera"): languages that inflect
  // it by the noun's gender translate the pair. The log keeps `describe`'s English.
  std::vector<std::string> parts;
  const bool camera = has(kinds, PermissionKind::Camera);
  const bool microphone = has(kinds, PermissionKind::Microphone);
  // TRANSLATORS: the things a site asks to use, each with "your"; they fill in the %s of
  // "%s wants to use your %s." and the like, joined by ", " and " and ".
  if (camera && microphone) parts.emplace_back(tr("camera and microphone"));
  else if (camera) parts.emplace_back(tr("camera"));
  else if (microphone) parts.emplace_back(tr("microphone"));
  if (has(kinds, PermissionKind::ScreenSharing)) parts.emplace_back(tr("screen"));
  if (has(kinds, PermissionKind::Geolocation)) parts.emplace_back(tr("location"));
  if (has(kinds, PermissionKind::ClipboardRead)) parts.emplace_back(tr("clipboard"));
  if (has(kinds, PermissionKind::DeviceList) && parts.empty()) parts.emplace_back(tr("list of cameras and microphones"));
  std::string things;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    // TRANSLATORS: joins the last two things a site asks for ("camera and location").
    if (index > 0) things += index + 1 == parts.size() ? tr(" and ") : tr(", ");
    things += parts[index];
  }
  // TRANSLATORS: the first %s is the site's address, the second what it asks for ("camera").
  const char* sentence = tr("%s wants to know your %s.");
  // The first match picks the verb for the whole list: camera with location reads "wants to use
  // your camera and location". "Know" is left for location or the device list.
  if (camera || microphone) sentence = tr("%s wants to use your %s.");
  else if (has(kinds, PermissionKind::ScreenSharing)) sentence = tr("%s wants to see your %s.");
  else if (has(kinds, PermissionKind::ClipboardRead)) sentence = tr("%s wants to read your %s.");
  return {.title = tr("Permission Request"),
          .text = i18n::format(sentence, {origin, things}) + "\n\n" +
                  // TRANSLATORS: %s is the product's name, Tessary.
                  i18n::format(tr("%s remembers your answer for this site."), {config::kProductName}),
          .kind = platform::DialogKind::Warning,
          .buttons = platform::DialogButtons{.affirmative = tr("Allow"), .cancel = tr("Don't Allow"), .cancel_is_default = true},
          .parent_label = window_label};
}

Prompts::Prompts(std::filesystem::path file) : store_(std::move(file)) {}

void Prompts::on_request(platform::App& app, platform::PermissionRequest request, platform::PermissionAnswer answer) {
  const auto site_origin = page_origin(site::start_url().href());
  const auto verdict = decide(request, site_origin, store_);
  const auto what = describe(request.kinds);
  if (verdict.decision != Decision::Ask) {
    const bool allowed = verdict.decision == Decision::Allow;
    logger().info("permission for {} in {} from {}: {} ({})", what, request.window_label,
                  verdict.origin.empty() ? "no origin" : log::cut_for_log(verdict.origin), allowed ? "allowed" : "denied",
                  verdict.reason);
    answer(allowed);
    return;
  }
  // Sorting makes microphone plus camera the same key as camera plus microphone, so both share one
  // prompt.
  Key key{verdict.origin, request.kinds};
  std::ranges::sort(key.second);
  {
    // The lock ends with this block, before the dialog opens, because `answered` takes the same
    // mutex.
    std::lock_guard lock(mutex_);
    auto& queue = waiting_[key];
    queue.push_back(std::move(answer));
    if (queue.size() > 1) return;  // the open prompt answers this one too
  }
  logger().info("permission for {} in {} from {}: asking the user", what, request.window_label, log::cut_for_log(verdict.origin));
  // The callback keeps `this` and its own copy of the key: this object must outlive the open
  // dialog.
  app.dialogs().show(prompt(verdict.origin, key.second, request.window_label), [this, key](bool allowed) { answered(key, allowed); });
}

void Prompts::answered(const Key& key, bool allowed) {
  // Stored before the queue is taken, so a request judged from here on can find the answer instead
  // of asking again.
  store_.remember(key.first, key.second, allowed);
  logger().info("permission for {} from {}: {} by the user", describe(key.second), log::cut_for_log(key.first),
                allowed ? "allowed" : "denied");
  std::vector<platform::PermissionAnswer> answers;
  {
    std::lock_guard lock(mutex_);
    // Taking the queue and erasing its key under one lock leaves no callback behind: a later
    // request starts a new queue and opens its own prompt.
    answers = std::move(waiting_[key]);
    waiting_.erase(key);
  }
  // Called without the lock, so a callback that leads to another request can enter `on_request`
  // again.
  for (auto& answer : answers) answer(allowed);
}

// Forgets stored answers only; a prompt still open keeps its queue, and its answer is stored when
// it comes.
void Prompts::reset() {
  store_.forget_all();
  logger().info("site permissions reset");
}

// The path is empty when there is no state directory.
std::filesystem::path default_file() {
  const auto state = xdg::app_state_dir();
  return state ? *state / "permissions.json" : std::filesystem::path();
}

}  // namespace tessary::permissions
