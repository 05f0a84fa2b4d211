#pragma once
// Permission requests from pages: which are refused outright, which are answered from the user's
// earlier answers, and the prompt that asks for the rest. Only the site in the main window is
// ever asked about; pop-ups, the built-in pages and any other origin are refused without a word
// to the user.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "permissions/store.h"
#include "platform/app.h"
#include "platform/dialogs.h"
#include "platform/permissions.h"
#include "support/url.h"

namespace tessary::permissions {

enum class Decision { Allow, Deny, Ask };

struct Verdict {
  Decision decision = Decision::Deny;
  std::string origin;  // of the page that asked; empty when it has none
  std::string reason;  // for the log
};

// Decides a request from the page in `request.window_label`, given the site's origin and the
// answers kept so far. The list of the cameras and microphones is never asked about: it follows
// the answer for the camera or the microphone.
Verdict decide(const platform::PermissionRequest& request, const std::string& site_origin, PermissionStore& store);

// The prompt for `kinds` asked by `origin` from the window labelled `window_label`: names the
// origin and what it wants, sits over that window, and Return answers "Don't Allow".
platform::MessageDialog prompt(const std::string& origin, const std::vector<platform::PermissionKind>& kinds,
                               const std::string& window_label);

// "camera and microphone", "location": what the kinds give a page, for prompts and the log.
std::string describe(const std::vector<platform::PermissionKind>& kinds);

// Receives the application's permission requests: decides, asks, remembers. One per process.
class Prompts {
 public:
  explicit Prompts(std::filesystem::path file);

  // Any thread; answers at once, or once the user has answered the prompt. A request like one
  // whose prompt is still open waits for that prompt instead of opening a second.
  void on_request(platform::App& app, platform::PermissionRequest request, platform::PermissionAnswer answer);

  // "Reset Site Permissions": forgets every kept answer, so each site is asked again. Any thread.
  void reset();

  PermissionStore& store() { return store_; }

 private:
  using Key = std::pair<std::string, std::vector<platform::PermissionKind>>;
  void answered(const Key& key, bool allowed);

  PermissionStore store_;
  std::mutex mutex_;
  std::map<Key, std::vector<platform::PermissionAnswer>> waiting_;
};

// The answers' file in the shell's state directory; an empty path when the account has no home
// folder (the store then keeps the answers in memory only).
std::filesystem::path default_file();

}  // namespace tessary::permissions
