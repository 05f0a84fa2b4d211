#pragma once
// Downloads on WebKitGTK: every view of the shell's web context (the main window, its pop-ups)
// reports its downloads here; the core's handlers allow its source, pick the file, hear how much
// arrived and how it ended, and may cancel it by its file. "Show in
// folder" asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems), else opens
// the folder with the user's default handler.
#include <map>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/downloads.h"
#include "platform/gtk/gtk.ptr.h"

namespace tessary::gtk {

class WebKitDownloads final : public platform::Downloads {
 public:
  // The context must outlive this object's listening.
  explicit WebKitDownloads(WebKitWebContext* context) : context_(context) {}

  std::string directory() override;
  platform::Result<> listen(platform::DownloadHandlers handlers) override;
  platform::Result<> show_in_folder(const std::string& file) override;
  platform::Result<> cancel(const std::string& file) override;

  // Whether the core's handler saves this response instead of showing it; no before listening.
  // UI thread.
  bool saves(const platform::ResponseHead& response) const;

  // The downloads under way by their file, from the destination's choice to their end. UI thread.
  void track(const std::string& file, WebKitDownload* download);
  void untrack(const std::string& file);

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);

  WebKitWebContext* context_;
  platform::DownloadHandlers handlers_;  // set once, UI thread
  bool listening_ = false;
  std::map<std::string, g_object_ptr<WebKitDownload>> running_;
};

}  // namespace tessary::gtk
