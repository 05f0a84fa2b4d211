/*
 * Stands in for the platform services with in-memory state, so a test can script an answer, run
 * core code and read back what was asked. A request typically takes its object's mutex, is noted,
 * and either fails as scripted or changes the state that later queries report. Whether a refused
 * request is still noted differs from service to service. Callbacks and posted tasks run after the
 * mutex is released, because it is not recursive and they may call straight back into the same
 * object. Accessors return copies taken under the lock.
 */
#include "fake/fake_app.h"

#include <fmt/format.h>

#include <algorithm>

namespace tessary::fake {

using platform::Result;

// The URL and visibility are read from spec_, not from the parameter, which has been moved from by
// then. This relies on spec_ being declared before them in the class.
FakeWindow::FakeWindow(platform::WindowSpec spec)
    : spec_(std::move(spec)), url_(spec_.url), visible_(spec_.visible) {}

// The common path for window requests: log the call, apply a scripted failure, then update the
// state. Callers must not hold mutex_, since it is taken here. A failed call stays in the log but
// leaves visibility, focus and URL as they were.
Result<> FakeWindow::record(const std::string& call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call);
  // A waiter woken here cannot look until the lock is released, so it also finds the state changes
  // made below.
  changed_.notify_all();
  // The operation is the text before the first colon, so "set_title:Inbox" fails under
  // "set_title". Without a colon, find gives npos and the whole call is the name.
  const auto name = call.substr(0, call.find(':'));
  if (std::ranges::find(failing_, name) != failing_.end()) return platform::fail(name + " failed");
  if (name == "show") visible_ = true;
  if (name == "hide") visible_ = focused_ = false;
  if (name == "set_focus") focused_ = true;
  // Only the first colon separates, so the colons inside the URL survive.
  if (name == "navigate") url_ = call.substr(call.find(':') + 1);
  return {};
}

Result<> FakeWindow::show() { return record("show"); }
Result<> FakeWindow::hide() { return record("hide"); }
Result<> FakeWindow::unminimize() { return record("unminimize"); }
Result<> FakeWindow::set_focus() { return record("set_focus"); }
Result<> FakeWindow::close() { return record("close"); }
Result<> FakeWindow::center() { return record("center"); }
Result<> FakeWindow::set_title(const std::string& title) { return record("set_title:" + title); }
Result<> FakeWindow::set_position(platform::Position p) {
  return record("set_position:" + std::to_string(p.x) + "," + std::to_string(p.y));
}
Result<> FakeWindow::start_dragging() { return record("start_dragging"); }
Result<> FakeWindow::toggle_maximize() { return record("toggle_maximize"); }
Result<> FakeWindow::eval(const std::string& script) { return record("eval:" + script); }
Result<> FakeWindow::set_title_bar_style(platform::TitleBarStyle style) {
  return record(std::string("set_title_bar_style:") + (style == platform::TitleBarStyle::Overlay ? "overlay" : "visible"));
}
Result<> FakeWindow::set_unified_toolbar(bool installed) {
  return record(std::string("set_unified_toolbar:") + (installed ? "true" : "false"));
}

Result<> FakeWindow::eval_with_result(const std::string& script, std::function<void(Result<std::string>)> done) {
  // A scripted failure returns the error directly, and the callback is neither run nor kept.
  if (auto sent = record("eval_with_result:" + script); !sent) return sent;
  std::optional<Result<std::string>> answer;
  {
    std::lock_guard lock(mutex_);
    // The check and the queueing share one lock, so a concurrent answer_eval cannot slip between
    // them and miss this callback.
    if (!eval_answer_) {
      pending_evals_.push_back(std::move(done));
      return {};
    }
    answer = eval_answer_;
  }
  // Runs on the calling thread before this method returns, with the mutex free so the callback can
  // use the window.
  done(*answer);
  return {};
}

void FakeWindow::script_eval_result(std::optional<Result<std::string>> answer) {
  std::lock_guard lock(mutex_);
  eval_answer_ = std::move(answer);
}

void FakeWindow::answer_eval(Result<std::string> answer) {
  std::vector<std::function<void(Result<std::string>)>> pending;
  {
    std::lock_guard lock(mutex_);
    // Swapping empties the queue before any callback runs. An evaluation started from one of them
    // therefore waits for the next answer instead of joining this round.
    pending.swap(pending_evals_);
  }
  for (auto& done : pending) done(answer);
}
Result<> FakeWindow::navigate(const std::string& url) { return record("navigate:" + url); }
Result<> FakeWindow::reload() { return record("reload"); }
// Queries such as this one do not go through record, so they leave no entry in calls().
Result<double> FakeWindow::zoom() {
  std::lock_guard lock(mutex_);
  if (failing("zoom")) return platform::fail("zoom failed");
  return zoom_;
}
Result<> FakeWindow::set_zoom(double level) {
  {
    std::lock_guard lock(mutex_);
    // The level is stored before the call is logged, so a test woken by wait_for_call already
    // reads the new zoom. The inner scope ends first because record takes the same mutex.
    if (!failing("set_zoom")) zoom_ = level;
  }
  return record(fmt::format("set_zoom:{}", level));
}
Result<> FakeWindow::show_find_bar() { return record("show_find_bar"); }
Result<> FakeWindow::show_note(const std::string& text, std::chrono::milliseconds shown_for) {
  // A note "Saved" shown for 1500 milliseconds is logged as "show_note:Saved:1500ms".
  return record(fmt::format("show_note:{}:{}ms", text, shown_for.count()));
}
Result<> FakeWindow::set_urgent(bool urgent) { return record(fmt::format("set_urgent:{}", urgent)); }

bool FakeWindow::failing(const std::string& operation) const {
  return std::ranges::find(failing_, operation) != failing_.end();
}

Result<bool> FakeWindow::is_visible() {
  std::lock_guard lock(mutex_);
  if (failing("is_visible")) return platform::fail("is_visible failed");
  return visible_;
}
Result<bool> FakeWindow::is_focused() {
  std::lock_guard lock(mutex_);
  if (failing("is_focused")) return platform::fail("is_focused failed");
  return focused_;
}
Result<platform::Size> FakeWindow::outer_size() {
  std::lock_guard lock(mutex_);
  if (failing("outer_size")) return platform::fail("outer_size failed");
  // The size is the one the window was requested with; no call here changes it.
  return spec_.inner_size;
}

// Changes the focus without logging a call or consulting the scripted failures, unlike set_focus.
void FakeWindow::set_focused(bool focused) {
  std::lock_guard lock(mutex_);
  focused_ = focused;
}

Result<std::string> FakeWindow::url() {
  std::lock_guard lock(mutex_);
  if (!url_) return platform::fail("no URL");
  return *url_;
}

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeWindow::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// Calls already in the log count, so this returns at once if one matches; clear_calls first to
// wait for a new one. The prefix is plain text: "show" is also satisfied by "show_note:" or
// "show_find_bar".
bool FakeWindow::wait_for_call(const std::string& prefix, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] {
    return std::ranges::any_of(calls_, [&](const std::string& c) { return c.starts_with(prefix); });
  });
}

void FakeWindow::set_url(std::optional<std::string> url) {
  std::lock_guard lock(mutex_);
  url_ = std::move(url);
}

void FakeWindow::fail(const std::string& operation) {
  std::lock_guard lock(mutex_);
  failing_.push_back(operation);
}

bool FakeWindow::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}

// Scripted refusals are tested before duplicates, so a refused label gives the refusal error even
// if it is taken. Closing a window only logs the call, so its label stays in use.
Result<platform::WindowPtr> FakeShell::create_window(platform::WindowSpec spec) {
  std::lock_guard lock(mutex_);
  if (fail_creation_ || std::ranges::find(refused_labels_, spec.label) != refused_labels_.end())
    return platform::fail("window creation refused");
  if (windows_.contains(spec.label)) return platform::fail("a window labelled " + spec.label + " exists");
  auto window = std::make_shared<FakeWindow>(std::move(spec));
  // The key comes from the new window because spec was moved into it.
  windows_[window->label()] = window;
  return window;
}

platform::WindowPtr FakeShell::window(const std::string& label) { return fake(label); }

std::shared_ptr<FakeWindow> FakeShell::fake(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second;
}

std::vector<platform::WindowPtr> FakeShell::windows() {
  std::lock_guard lock(mutex_);
  std::vector<platform::WindowPtr> all;
  // The map is sorted by label, so windows come back in label order, not creation order.
  for (auto& [label, window] : windows_) all.push_back(window);
  return all;
}

Result<> FakeShell::remember_active_window() {
  std::lock_guard lock(mutex_);
  focus_calls_.push_back("remember");
  return {};
}

Result<> FakeShell::write_clipboard(const std::string& text) {
  std::lock_guard lock(mutex_);
  // A refused write is not logged, so clipboard_writes holds only the text that was accepted.
  if (fail_clipboard_) return platform::fail("clipboard refused");
  clipboard_.push_back(text);
  return {};
}

Result<> FakeShell::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (fail_post_) return platform::fail("queue closed");
  posted_.push_back(std::move(task));
  return {};
}

// Drains the queue in posting order and returns how many tasks ran. The queue is read again after
// each task, so a task posted by a running one also runs in this call and is counted.
std::size_t FakeShell::run_posted() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      // Only taking the task is locked; running it under the lock would deadlock as soon as it
      // posted another.
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return ran;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t FakeShell::posted() const {
  std::lock_guard lock(mutex_);
  return posted_.size();
}

std::vector<std::string> FakeShell::clipboard_writes() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

Result<> FakeShell::return_focus() {
  std::lock_guard lock(mutex_);
  focus_calls_.push_back("return");
  return {};
}

std::vector<std::string> FakeShell::focus_calls() const {
  std::lock_guard lock(mutex_);
  return focus_calls_;
}

Result<platform::Position> FakeScreen::pointer_position() { return pointer; }

// A point in no monitor is a success holding nothing, while an error is kept for fail_monitors. If
// monitors overlap, the first listed wins.
Result<std::optional<platform::Monitor>> FakeScreen::monitor_from_point(platform::Position p) {
  if (fail_monitors) return platform::fail("no monitors");
  for (const auto& m : monitors)
    if (p.x >= m.position.x && p.y >= m.position.y && p.x < m.position.x + m.size.width &&
        p.y < m.position.y + m.size.height)
      return m;
  return std::nullopt;
}

Result<std::optional<platform::Monitor>> FakeScreen::primary_monitor() {
  if (fail_monitors) return platform::fail("no monitors");
  if (monitors.empty()) return std::nullopt;
  return monitors.front();
}

Result<> FakeShortcuts::register_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  // Noted before either refusal is checked, so a test can count attempts that failed. The blanket
  // refusal comes first and carries its own error kind; the per-accelerator one is always Refused.
  attempted_.push_back(accelerator);
  if (refusal) return platform::fail(refusal_kind, *refusal);
  if (std::ranges::find(refused, accelerator) != refused.end())
    return platform::fail(platform::ErrorKind::Refused, "another program holds " + accelerator);
  registered_.push_back(accelerator);
  return {};
}

// The bind is noted before the callback runs, so the callback can already find it in portal_binds.
// The answer arrives on the calling thread before this returns.
void FakeShortcuts::bind_with_portal(platform::PortalShortcut shortcut,
                                     std::function<void(platform::Result<std::string>)> done) {
  platform::Result<std::string> answer = portal_answer;
  {
    std::lock_guard lock(mutex_);
    portal_binds_.push_back(std::move(shortcut));
  }
  done(std::move(answer));
}

std::vector<std::string> FakeShortcuts::attempted() const {
  std::lock_guard lock(mutex_);
  return attempted_;
}

std::vector<platform::PortalShortcut> FakeShortcuts::portal_binds() const {
  std::lock_guard lock(mutex_);
  return portal_binds_;
}

std::vector<std::string> FakeShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

Result<> FakeBadge::set_count(std::optional<std::uint32_t> count) {
  std::lock_guard lock(mutex_);
  // One refusal covers both the count and the progress, and a refused request is not added to
  // either list.
  if (refusal) return platform::fail(*refusal);
  counts_.push_back(count);
  return {};
}

std::vector<std::optional<std::uint32_t>> FakeBadge::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

Result<> FakeBadge::set_progress(std::optional<double> fraction) {
  std::lock_guard lock(mutex_);
  if (refusal) return platform::fail(*refusal);
  progress_.push_back(fraction);
  return {};
}

std::vector<std::optional<double>> FakeBadge::progress() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

Result<> FakeStatusIcon::show(platform::StatusIconSpec spec) {
  std::lock_guard lock(mutex_);
  if (refusal) return platform::fail(*refusal);
  // Showing again replaces the earlier spec, whereas update appends, so states keeps the whole
  // sequence. An update does not require an earlier show.
  shown_ = std::move(spec);
  return {};
}

Result<> FakeStatusIcon::update(platform::StatusIconState state) {
  std::lock_guard lock(mutex_);
  if (refusal) return platform::fail(*refusal);
  states_.push_back(std::move(state));
  return {};
}

std::optional<platform::StatusIconSpec> FakeStatusIcon::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<platform::StatusIconState> FakeStatusIcon::states() const {
  std::lock_guard lock(mutex_);
  return states_;
}

Result<bool> FakeNotifications::permission_granted() {
  // The answer is copied before the counter moves, so a test that waits for the count can change
  // granted without altering this reply.
  auto answer = granted;
  permission_answers.fetch_add(1);
  return answer;
}

Result<> FakeNotifications::show(const platform::Banner& banner) {
  std::lock_guard lock(mutex_);
  if (show_refusal) return platform::fail(*show_refusal);
  banners_.push_back(banner);
  return {};
}

Result<> FakeNotifications::listen_for_actions(std::function<void(const platform::BannerAction&)> on_action) {
  std::lock_guard lock(mutex_);
  if (listen_refusal) return platform::fail(*listen_refusal);
  // Listeners add up: a second registration does not replace the first, and both hear later
  // actions.
  listeners_.push_back(std::move(on_action));
  return {};
}

std::vector<platform::Banner> FakeNotifications::banners() const {
  std::lock_guard lock(mutex_);
  return banners_;
}

bool FakeNotifications::act(const platform::BannerAction& action) {
  std::vector<std::function<void(const platform::BannerAction&)>> listeners;
  {
    std::lock_guard lock(mutex_);
    // Working on a copy lets a listener register another one; the newcomer first hears the next
    // action, and the result reflects the listeners present at the start.
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(action);
  return !listeners.empty();
}

int FakeNotifications::listeners() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(listeners_.size());
}

// The time limit is ignored: a held probe waits until release, however long that takes.
Result<long> FakeHttp::get_status(const std::string& url, std::chrono::milliseconds) {
  std::unique_lock lock(mutex_);
  // Logged and announced before the wait, so wait_for_requests can confirm that a probe is being
  // held. Waiting gives up the mutex, which lets release and script in.
  requests_.push_back(url);
  changed_.notify_all();
  changed_.wait(lock, [this] { return !held_; });
  // The outcome is chosen after the hold ends, so a script set meanwhile applies to held probes
  // too. With outcomes 500 then 200, the first probe gets 500 and all later ones 200.
  auto outcome = outcomes_.front();
  if (outcomes_.size() > 1) outcomes_.pop_front();
  return outcome;
}

void FakeHttp::block_until_released() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeHttp::release() {
  std::lock_guard lock(mutex_);
  held_ = false;
  changed_.notify_all();
}

void FakeHttp::script(std::vector<Result<long>> outcomes) {
  std::lock_guard lock(mutex_);
  outcomes_.assign(outcomes.begin(), outcomes.end());
}

std::vector<std::string> FakeHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeHttp::wait_for_requests(std::size_t count, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  // The count covers requests since construction, not since this call, so ask for the earlier
  // total plus the new ones.
  return changed_.wait_for(lock, deadline, [&] { return requests_.size() >= count; });
}

Result<> FakeUrlOpener::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  // Logged before the scripted error, so opened also lists URLs whose opening failed.
  opened_.push_back(url);
  if (error_) return platform::fail(*error_);
  return {};
}

std::vector<std::string> FakeUrlOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

Result<> FakeDownloads::listen(platform::DownloadHandlers handlers) {
  std::lock_guard lock(mutex_);
  // A later listen replaces the earlier handlers.
  handlers_ = std::move(handlers);
  return {};
}

Result<> FakeDownloads::show_in_folder(const std::string& file) {
  std::lock_guard lock(mutex_);
  shown_.push_back(file);
  return {};
}

Result<> FakeDownloads::cancel(const std::string& file) {
  std::lock_guard lock(mutex_);
  cancelled_.push_back(file);
  return {};
}

std::optional<platform::Menu> FakeMenus::menu() {
  std::lock_guard lock(mutex_);
  return installed_;
}

Result<> FakeMenus::set_checked(const std::string& id, bool checked) {
  std::lock_guard lock(mutex_);
  // Requests are noted even when they fail, whether by script, for want of a menu, or because the
  // id is no check item.
  checks_.emplace_back(id, checked);
  if (fail_set_checked_) return platform::fail("set_checked refused");
  if (!installed_) return platform::fail("no menu");
  platform::MenuItem* item = platform::find_item(installed_->items, id);
  if (!item || item->kind != platform::MenuItem::Kind::Check) return platform::fail("no check item " + id);
  // The item points into the installed menu, so the change shows in the next menu() copy. The lock
  // must be held until this write is done, since install could replace the menu.
  item->checked = checked;
  return {};
}

Result<> FakeMenus::set_label(const std::string& id, const std::string& label) {
  std::lock_guard lock(mutex_);
  if (!installed_) return platform::fail("no menu");
  auto item = platform::find_choosable_item(installed_->items, id);
  // The lookup's own error is passed on unchanged, so a test sees the reason the shared lookup
  // gave.
  if (!item) return std::unexpected(item.error());
  (*item)->label = label;
  return {};
}

Result<> FakeMenus::set_enabled(const std::string& id, bool enabled) {
  std::lock_guard lock(mutex_);
  if (!installed_) return platform::fail("no menu");
  auto item = platform::find_choosable_item(installed_->items, id);
  if (!item) return std::unexpected(item.error());
  (*item)->enabled = enabled;
  return {};
}

// Passing nothing removes the menu, after which label, enabled and check changes fail with "no
// menu".
void FakeMenus::install(std::optional<platform::Menu> menu) {
  std::lock_guard lock(mutex_);
  installed_ = std::move(menu);
}

void FakeMenus::fail_set_checked(bool fail) {
  std::lock_guard lock(mutex_);
  fail_set_checked_ = fail;
}

std::vector<std::pair<std::string, bool>> FakeMenus::checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

Result<bool> FakeLoginItem::is_enabled() {
  std::lock_guard lock(mutex_);
  // Even the query is logged and can fail; enabled() reads the same flag without doing either.
  calls_.push_back("is_enabled");
  if (auto f = failing_.find("is_enabled"); f != failing_.end()) return platform::fail(f->second);
  return enabled_;
}

Result<> FakeLoginItem::enable() {
  std::lock_guard lock(mutex_);
  calls_.push_back("enable");
  // A scripted failure returns before the flag changes, so the login item keeps its previous state
  // while the attempt remains in calls().
  if (auto f = failing_.find("enable"); f != failing_.end()) return platform::fail(f->second);
  enabled_ = true;
  return {};
}

Result<> FakeLoginItem::disable() {
  std::lock_guard lock(mutex_);
  calls_.push_back("disable");
  if (auto f = failing_.find("disable"); f != failing_.end()) return platform::fail(f->second);
  enabled_ = false;
  return {};
}

// Sets the state behind the core code's back: nothing is logged and scripted failures do not
// apply.
void FakeLoginItem::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool FakeLoginItem::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void FakeLoginItem::fail(const std::string& operation, std::string error) {
  std::lock_guard lock(mutex_);
  // A second failure for the same operation replaces the first error text.
  failing_[operation] = std::move(error);
}

std::vector<std::string> FakeLoginItem::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}



}  // namespace tessary::fake
