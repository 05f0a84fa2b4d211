#pragma once
// The fake backend: records every window request and answers as the test scripts it. Thread-safe,
// so core code that posts from its own threads can run against it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "connect/connect.h"
#include "fake/fake_update.h"
#include "platform/app.h"

namespace tessary::fake {

class FakeShell;

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(platform::WindowSpec spec);

  const std::string& label() const override { return spec_.label; }

  platform::Result<> show() override;
  platform::Result<> hide() override;
  platform::Result<> unminimize() override;
  platform::Result<> set_focus() override;
  platform::Result<> close() override;
  platform::Result<> center() override;
  platform::Result<> set_title(const std::string& title) override;
  platform::Result<> set_position(platform::Position position) override;
  platform::Result<> start_dragging() override;
  platform::Result<> toggle_maximize() override;
  platform::Result<bool> is_visible() override;
  platform::Result<bool> is_focused() override;
  platform::Result<platform::Size> outer_size() override;
  platform::Result<std::string> url() override;
  platform::Result<> eval(const std::string& script) override;
  platform::Result<> eval_with_result(const std::string& script,
                                      std::function<void(platform::Result<std::string>)> done) override;
  platform::Result<> set_title_bar_style(platform::TitleBarStyle style) override;
  platform::Result<> set_unified_toolbar(bool installed) override;
  platform::Result<> set_urgent(bool urgent) override;
  platform::Result<> navigate(const std::string& url) override;
  platform::Result<> reload() override;
  platform::Result<double> zoom() override;
  platform::Result<> set_zoom(double level) override;
  platform::Result<> show_find_bar() override;
  platform::Result<> show_note(const std::string& text, std::chrono::milliseconds shown_for) override;

  // Test side.
  const platform::WindowSpec& spec() const { return spec_; }
  std::vector<std::string> calls() const;
  void clear_calls();
  // Blocks until a call starting with `prefix` was recorded, or the deadline passes.
  bool wait_for_call(const std::string& prefix, std::chrono::milliseconds deadline) const;
  void set_url(std::optional<std::string> url);  // nothing: the URL cannot be read
  void fail(const std::string& operation);       // that operation returns an error from now on
  bool visible() const;
  void set_focused(bool focused);  // as the window manager would; hide also drops the focus
  // What eval_with_result hands back: the JSON text, or an error. Nothing: the call is kept and
  // answered later by `answer_eval`.
  void script_eval_result(std::optional<platform::Result<std::string>> answer);
  void answer_eval(platform::Result<std::string> answer);

 private:
  platform::Result<> record(const std::string& call);
  bool failing(const std::string& operation) const;  // with mutex_ held

  platform::WindowSpec spec_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> calls_;
  std::optional<std::string> url_;
  std::vector<std::string> failing_;
  bool visible_;
  bool focused_ = false;
  double zoom_ = 1.0;
  std::optional<platform::Result<std::string>> eval_answer_ = platform::Result<std::string>("{}");
  std::vector<std::function<void(platform::Result<std::string>)>> pending_evals_;
};

class FakeShell final : public platform::WindowShell {
 public:
  platform::Result<platform::WindowPtr> create_window(platform::WindowSpec spec) override;
  platform::WindowPtr window(const std::string& label) override;
  std::vector<platform::WindowPtr> windows() override;
  platform::Result<> remember_active_window() override;
  platform::Result<> return_focus() override;
  platform::Result<> write_clipboard(const std::string& text) override;
  platform::Result<> post(std::function<void()> task) override;

  std::shared_ptr<FakeWindow> fake(const std::string& label);
  // Tasks posted to the UI thread wait here until the test runs them, in order.
  std::size_t run_posted();
  std::size_t posted() const;
  std::vector<std::string> clipboard_writes() const;
  void fail_clipboard(bool fail) { fail_clipboard_ = fail; }
  void fail_post(bool fail) { fail_post_ = fail; }
  void fail_creation(bool fail) { fail_creation_ = fail; }
  void fail_creation_of(const std::string& label) { refused_labels_.push_back(label); }
  // Focus hand-back requests, in order: "remember" and "return".
  std::vector<std::string> focus_calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  bool fail_creation_ = false;
  std::vector<std::string> refused_labels_;
  std::vector<std::string> focus_calls_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::string> clipboard_;
  bool fail_clipboard_ = false;
  bool fail_post_ = false;
};

// A menu service that records the check marks set.
class FakeMenus final : public platform::Menus {
 public:
  std::optional<platform::Menu> menu() override;
  platform::Result<> set_checked(const std::string& id, bool checked) override;
  platform::Result<> set_label(const std::string& id, const std::string& label) override;
  platform::Result<> set_enabled(const std::string& id, bool enabled) override;

  // Test side.
  void install(std::optional<platform::Menu> menu);  // what the application shows
  void fail_set_checked(bool fail);
  std::vector<std::pair<std::string, bool>> checks() const;

 private:
  mutable std::mutex mutex_;
  std::optional<platform::Menu> installed_;
  std::vector<std::pair<std::string, bool>> checks_;
  bool fail_set_checked_ = false;
};

// A login item with a scripted state and scripted failures; records each call.
// Keeps what it was shown and hands changes on as the user's would come.
class FakePreferences final : public platform::PreferencesWindow {
 public:
  platform::Result<> show(const platform::PreferencesState& state,
                          std::function<void(const platform::PreferenceChange&)> on_change) override {
    std::lock_guard lock(mutex_);
    shown_ = state;
    open_ = true;
    on_change_ = std::move(on_change);
    return {};
  }
  void refresh(const platform::PreferencesState& state) override {
    std::lock_guard lock(mutex_);
    if (open_) shown_ = state;
  }
  // As the user's change: through the callback `show` was given.
  void change(const platform::PreferenceChange& change) {
    std::function<void(const platform::PreferenceChange&)> on_change;
    {
      std::lock_guard lock(mutex_);
      on_change = on_change_;
    }
    if (on_change) on_change(change);
  }
  bool open() const {
    std::lock_guard lock(mutex_);
    return open_;
  }
  bool showing() override { return open(); }
  platform::PreferencesState shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  bool open_ = false;
  platform::PreferencesState shown_;
  std::function<void(const platform::PreferenceChange&)> on_change_;
};

// Dictionaries as a test installs them; the languages in use as last set.
class FakeSpelling final : public platform::Spelling {
 public:
  std::vector<std::string> dictionaries() override {
    std::lock_guard lock(mutex_);
    return installed_;
  }
  std::vector<std::string> languages() override {
    std::lock_guard lock(mutex_);
    return languages_;
  }
  platform::Result<> set_languages(const std::optional<std::vector<std::string>>& languages) override {
    std::lock_guard lock(mutex_);
    languages_.clear();
    for (const auto& language : languages.value_or(users_))
      if (std::find(installed_.begin(), installed_.end(), language) != installed_.end()) languages_.push_back(language);
    return {};
  }
  void install(std::vector<std::string> installed, std::vector<std::string> users) {
    std::lock_guard lock(mutex_);
    installed_ = std::move(installed);
    users_ = std::move(users);
    languages_ = users_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> installed_;
  std::vector<std::string> users_;
  std::vector<std::string> languages_;
};

class FakeLoginItem final : public platform::LoginItem {
 public:
  platform::Result<bool> is_enabled() override;
  platform::Result<> enable() override;
  platform::Result<> disable() override;

  void set_enabled(bool enabled);
  bool enabled() const;
  void fail(const std::string& operation, std::string error);  // "is_enabled", "enable", "disable"
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::map<std::string, std::string> failing_;
  std::vector<std::string> calls_;
};

// The screen as a test lays it out: monitors in physical pixels and a pointer position.
class FakeScreen final : public platform::Screen {
 public:
  platform::Result<platform::Position> pointer_position() override;
  platform::Result<std::optional<platform::Monitor>> monitor_from_point(platform::Position point) override;
  platform::Result<std::optional<platform::Monitor>> primary_monitor() override;

  std::vector<platform::Monitor> monitors;  // the first one is the primary
  platform::Result<platform::Position> pointer = platform::Position{};
  bool fail_monitors = false;
};

// Key grabs refused as scripted; a portal that answers every bind at once, as scripted (by
// default there is none).
class FakeShortcuts final : public platform::GlobalShortcuts {
 public:
  platform::Result<> register_shortcut(const std::string& accelerator) override;
  void unregister_shortcuts() override {
    std::lock_guard lock(mutex_);
    registered_.clear();
  }
  void bind_with_portal(platform::PortalShortcut shortcut,
                        std::function<void(platform::Result<std::string>)> done) override;
  std::vector<std::string> registered() const;
  std::vector<std::string> attempted() const;  // every grab asked for, refused ones too
  std::vector<platform::PortalShortcut> portal_binds() const;

  std::optional<std::string> refusal;  // the error every registration fails with
  platform::ErrorKind refusal_kind = platform::ErrorKind::Failed;
  std::vector<std::string> refused;    // accelerators whose grab is refused ("another program holds it")
  platform::Result<std::string> portal_answer =
      platform::fail(platform::ErrorKind::Unavailable, "no portal on the bus");

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> registered_;
  std::vector<std::string> attempted_;
  std::vector<platform::PortalShortcut> portal_binds_;
};

class FakeBadge final : public platform::Badge {
 public:
  platform::Result<> set_count(std::optional<std::uint32_t> count) override;
  platform::Result<> set_progress(std::optional<double> fraction) override;
  // Every request, in order; nothing for a removal.
  std::vector<std::optional<std::uint32_t>> counts() const;
  std::vector<std::optional<double>> progress() const;
  std::optional<std::string> refusal;

 private:
  mutable std::mutex mutex_;
  std::vector<std::optional<std::uint32_t>> counts_;
  std::vector<std::optional<double>> progress_;
};

class FakeStatusIcon final : public platform::StatusIcon {
 public:
  platform::Result<> show(platform::StatusIconSpec spec) override;
  platform::Result<> update(platform::StatusIconState state) override;
  // What `show` was given, with the states `update` set since in `states`.
  std::optional<platform::StatusIconSpec> shown() const;
  std::vector<platform::StatusIconState> states() const;
  bool in_status_area() const override { return status_area.load(); }
  std::optional<std::string> refusal;
  std::atomic<bool> status_area{false};

 private:
  mutable std::mutex mutex_;
  std::optional<platform::StatusIconSpec> shown_;
  std::vector<platform::StatusIconState> states_;
};

// Answers get_status from a script of outcomes; the last one repeats.
class FakeHttp final : public platform::HttpClient {
 public:
  platform::Result<long> get_status(const std::string& url, std::chrono::milliseconds limit) override;

  void script(std::vector<platform::Result<long>> outcomes);
  std::vector<std::string> requests() const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds deadline) const;
  // Probes wait (after they are recorded) from the first call until the second.
  void block_until_released();
  void release();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool held_ = false;
  std::deque<platform::Result<long>> outcomes_{platform::Result<long>(200)};
  std::vector<std::string> requests_;
};

class FakeNotifications final : public platform::Notifications {
 public:
  platform::Result<bool> permission_granted() override;
  platform::Result<> show(const platform::Banner& banner) override;
  platform::Result<> listen_for_actions(std::function<void(const platform::BannerAction&)> on_action) override;

  // Test side.
  std::vector<platform::Banner> banners() const;
  // Reports an action as the notification server would; false without a listener.
  bool act(const platform::BannerAction& action);
  int listeners() const;
  platform::Result<bool> granted = true;
  std::optional<std::string> show_refusal;     // every banner fails with it
  std::optional<std::string> listen_refusal;   // listening fails with it
  std::atomic<int> permission_answers{0};  // counted once the answer is on its way back

 private:
  mutable std::mutex mutex_;
  std::vector<platform::Banner> banners_;
  std::vector<std::function<void(const platform::BannerAction&)>> listeners_;
};

// Records every URL it is asked to open; fails as scripted.
class FakeUrlOpener final : public platform::UrlOpener {
 public:
  platform::Result<> open(const std::string& url) override;

  std::vector<std::string> opened() const;
  void fail(std::optional<std::string> error) { std::lock_guard lock(mutex_); error_ = std::move(error); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> error_;
};

// Downloads into a folder the test names; keeps the handlers so a test can play a download, and
// records the files it was asked to show.
class FakeDownloads final : public platform::Downloads {
 public:
  std::string directory() override { std::lock_guard lock(mutex_); return directory_; }
  platform::Result<> listen(platform::DownloadHandlers handlers) override;
  platform::Result<> show_in_folder(const std::string& file) override;
  // Records the request; the test plays the download's end (`finished`) itself.
  platform::Result<> cancel(const std::string& file) override;

  void set_directory(std::string directory) { std::lock_guard lock(mutex_); directory_ = std::move(directory); }
  platform::DownloadHandlers handlers() const { std::lock_guard lock(mutex_); return handlers_; }
  std::vector<std::string> shown() const { std::lock_guard lock(mutex_); return shown_; }
  std::vector<std::string> cancelled() const { std::lock_guard lock(mutex_); return cancelled_; }

 private:
  mutable std::mutex mutex_;
  std::string directory_;
  platform::DownloadHandlers handlers_;
  std::vector<std::string> shown_;
  std::vector<std::string> cancelled_;
};

// Runs tasks at once on the calling thread.
class InlinePool final : public platform::TaskPool {
 public:
  void spawn(std::function<void()> task) override {
    spawned.fetch_add(1);
    task();
  }
  std::atomic<int> spawned{0};
};

class FakeApp final : public platform::App {
 public:
  explicit FakeApp(std::vector<std::string> arguments = {}) : arguments_(std::move(arguments)) {}

  platform::WindowShell& shell() override { return shell_; }
  platform::HttpClient& http() override { return http_; }
  platform::Notifications& notifications() override { return notifications_; }
  platform::TaskPool& pool() override { return pool_; }
  InlinePool& fake_pool() { return pool_; }
  platform::UrlOpener& url_opener() override { return url_opener_; }
  platform::Dialogs& dialogs() override { return dialogs_; }
  platform::UpdaterService& updater() override { return updater_; }
  platform::Screen& screen() override { return screen_; }
  platform::GlobalShortcuts& shortcuts() override { return shortcuts_; }
  platform::Badge& badge() override { return badge_; }
  platform::Menus& menus() override { return menus_; }
  platform::LoginItem& login_item() override { return login_item_; }
  platform::StatusIcon& status_icon() override { return status_icon_; }
  platform::Downloads& downloads() override { return downloads_; }
  platform::PreferencesWindow& preferences() override { return preferences_; }
  platform::Spelling& spelling() override { return spelling_; }
  FakeSpelling& fake_spelling() { return spelling_; }
  FakePreferences& fake_preferences() { return preferences_; }
  const std::vector<std::string>& arguments() const override { return arguments_; }
  std::vector<std::string> launch_uris() const override { return launch_uris_; }
  void restart() override { restarts_.fetch_add(1); }
  int restarts() const { return restarts_.load(); }
  void quit() override { quits_.fetch_add(1); }
  int quits() const { return quits_.load(); }

  FakeShell& fake_shell() { return shell_; }
  FakeHttp& fake_http() { return http_; }
  FakeNotifications& fake_notifications() { return notifications_; }
  FakeUrlOpener& fake_url_opener() { return url_opener_; }
  FakeDialogs& fake_dialogs() { return dialogs_; }
  FakeUpdater& fake_updater() { return updater_; }
  FakeScreen& fake_screen() { return screen_; }
  FakeShortcuts& fake_shortcuts() { return shortcuts_; }
  FakeBadge& fake_badge() { return badge_; }
  FakeMenus& fake_menus() { return menus_; }
  FakeLoginItem& fake_login_item() { return login_item_; }
  FakeStatusIcon& fake_status_icon() { return status_icon_; }
  FakeDownloads& fake_downloads() { return downloads_; }
  void set_launch_uris(std::vector<std::string> uris) { launch_uris_ = std::move(uris); }

 private:
  FakeShell shell_;
  FakeHttp http_;
  FakeNotifications notifications_;
  InlinePool pool_;
  FakeUrlOpener url_opener_;
  FakeDialogs dialogs_;
  FakeUpdater updater_;
  FakeScreen screen_;
  FakeShortcuts shortcuts_;
  FakeBadge badge_;
  FakeMenus menus_;
  FakeLoginItem login_item_;
  FakeStatusIcon status_icon_;
  FakeDownloads downloads_;
  FakePreferences preferences_;
  FakeSpelling spelling_;
  std::vector<std::string> arguments_;
  std::vector<std::string> launch_uris_;
  std::atomic<int> restarts_{0};
  std::atomic<int> quits_{0};
};

}  // namespace tessary::fake
