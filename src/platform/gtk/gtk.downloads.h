#pragma once
// Downloads on WebKitGTK: every view of the shell's web context (the main window, its pop-ups)
// reports its downloads here; the core's handlers pick the file and hear how it ended. "Show in
// folder" asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems), else opens
// the folder with the user's default handler.
#include <string>

#include <webkit2/webkit2.h>

#include "platform/downloads.h"

namespace tessary::gtk {

class WebKitDownloads final : public platform::Downloads {
 public:
  // The context must outlive this object's listening.
  explicit WebKitDownloads(WebKitWebContext* context) : context_(context) {}

  std::string directory() override;
  platform::Result<> listen(platform::DownloadHandlers handlers) override;
  platform::Result<> show_in_folder(const std::string& file) override;

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  WebKitWebContext* context_;
  platform::DownloadHandlers handlers_;  // set once, UI thread
  bool listening_ = false;
};

}  // namespace tessary::gtk
