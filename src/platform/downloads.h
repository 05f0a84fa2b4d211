#pragma once
// Downloads: files the pages hand to the user (an attachment response, a link with the download
// attribute), from the main window and its pop-ups alike. The backend carries them out; which
// responses are saved, where a file goes and what the user is told is the core's decision.
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tessary::platform {

// A response a page or frame is about to show, as far as saving it instead is concerned.
struct ResponseHead {
  // The Content-Disposition header's type ("attachment", "inline") as the server sent it;
  // nothing without the header, or when it cannot be read.
  std::optional<std::string> disposition;
};

struct DownloadHandlers {
  // Whether a response a page or frame is about to show is saved as a download instead. Without
  // a handler, or when it says no, the web engine decides (it saves what it cannot show). UI
  // thread.
  std::function<bool(const ResponseHead& response)> saves_response;
  // A download is about to load `source` (its address): whether it may. Refused, it is cancelled
  // before anything is written. UI thread.
  std::function<Result<>(const std::string& source)> allow;
  // A download began under the name the server or the link suggested: the path to write it to,
  // or an error to cancel it. UI thread.
  std::function<Result<std::string>(const std::string& suggested_name)> destination;
  // More of it arrived: `fraction` of the whole (0 to 1; 0 while the size is unknown). `file` is
  // the path `destination` answered. UI thread.
  std::function<void(const std::string& file, double fraction)> progress;
  // It ended: `file` is the path `destination` answered; `error` says why it failed, nothing
  // when every byte arrived. UI thread.
  std::function<void(const std::string& file, const std::optional<std::string>& error)> finished;
};

class Downloads {
 public:
  virtual ~Downloads() = default;

  // The user's Downloads folder (the XDG user directory, or the home folder's "Downloads").
  virtual std::string directory() = 0;
  // Installs the handlers for every later download. Called once, on the UI thread.
  virtual Result<> listen(DownloadHandlers handlers) = 0;
  // Shows the file in the file manager, selected; where no file manager offers that, opens its
  // folder; a file that is not there (a failed download) opens the folder. Any thread.
  virtual Result<> show_in_folder(const std::string& file) = 0;
  // Stops the download writing to `file` (a path `destination` answered); its `finished` follows
  // with an error. Fails when no such download runs. Any thread.
  virtual Result<> cancel(const std::string& file) = 0;
};

}  // namespace tessary::platform
