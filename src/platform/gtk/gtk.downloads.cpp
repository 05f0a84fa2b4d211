#include "platform/gtk/gtk.downloads.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/gtk/gtk.ptr.h"
#include "platform/gtk/gtk.ui_thread.h"

namespace tessary::gtk {
namespace {

constexpr int kAnswerTimeoutMs = 3000;

// What one download has been told and how it went; lives as long as the WebKitDownload.
struct Transfer {
  WebKitDownloads* owner;
  const platform::DownloadHandlers* handlers;
  std::string file;                   // the destination the core chose; empty until then
  std::optional<std::string> error;   // "failed" comes before "finished"
  bool refused = false;               // its source was refused: it gets no destination
};

Transfer* transfer_of(WebKitDownload* download) {
  return static_cast<Transfer*>(g_object_get_data(G_OBJECT(download), "tessary-transfer"));
}

gboolean decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  Transfer* t = transfer_of(download);
  if (t->refused) {
    webkit_download_cancel(download);
    return TRUE;
  }
  auto chosen = t->handlers->destination ? t->handlers->destination(suggested ? suggested : "")
                                         : platform::Result<std::string>(platform::fail("no download handler"));
  if (!chosen) {
    webkit_download_cancel(download);
    return TRUE;
  }
  t->file = *chosen;
  t->owner->track(t->file, download);
  // The core made the (empty) partial file to hold the name: WebKit writes into it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, t->file.c_str());
  return TRUE;
}

void received(WebKitDownload* download, guint64, gpointer) {
  Transfer* t = transfer_of(download);
  if (t->file.empty() || !t->handlers->progress) return;
  t->handlers->progress(t->file, webkit_download_get_estimated_progress(download));
}

void failed(WebKitDownload* download, GError* error, gpointer) {
  transfer_of(download)->error = error ? error->message : "unknown error";
}

void finished(WebKitDownload* download, gpointer) {
  Transfer* t = transfer_of(download);
  // A download refused before it had a file (its source, no free name) leaves nothing to report.
  if (t->file.empty()) return;
  t->owner->untrack(t->file);
  if (!t->handlers->finished) return;
  t->handlers->finished(t->file, t->error);
}

platform::Result<> open_folder(const std::filesystem::path& folder) {
  g_chars uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (!uri) return platform::fail("not a local folder");
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.get(), nullptr, &raw)) {
    g_error_ptr error(raw);
    return platform::fail(error ? error->message : "no handler for folders");
  }
  return {};
}

}  // namespace

std::string WebKitDownloads::directory() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  // Without an XDG user directory, browsers agree on the home folder's "Downloads".
  return (std::filesystem::path(g_get_home_dir()) / "Downloads").string();
}

platform::Result<> WebKitDownloads::listen(platform::DownloadHandlers handlers) {
  return run_on_ui([this, &handlers]() -> platform::Result<> {
    if (listening_) return platform::fail("downloads already have a listener");
    handlers_ = std::move(handlers);
    listening_ = true;
    g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
    return {};
  });
}

bool WebKitDownloads::saves(const platform::ResponseHead& response) const {
  return listening_ && handlers_.saves_response && handlers_.saves_response(response);
}

void WebKitDownloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<WebKitDownloads*>(data);
  auto transfer = std::make_unique<Transfer>(Transfer{self, &self->handlers_, {}, {}});
  g_object_set_data_full(G_OBJECT(download), "tessary-transfer", transfer.release(),
                         [](gpointer d) { std::unique_ptr<Transfer>(static_cast<Transfer*>(d)); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
  g_signal_connect(download, "received-data", G_CALLBACK(received), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(finished), nullptr);
  // Refused by its source: cancelled before a destination is asked for or a byte is written.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* source = request ? webkit_uri_request_get_uri(request) : nullptr;
  const auto allowed = self->handlers_.allow ? self->handlers_.allow(source ? source : "")
                                             : platform::Result<>(platform::fail("no download handler"));
  if (allowed) return;
  transfer_of(download)->refused = true;
  webkit_download_cancel(download);
}

void WebKitDownloads::track(const std::string& file, WebKitDownload* download) { running_[file] = ref(download); }

void WebKitDownloads::untrack(const std::string& file) { running_.erase(file); }

platform::Result<> WebKitDownloads::cancel(const std::string& file) {
  return run_on_ui([this, &file]() -> platform::Result<> {
    const auto found = running_.find(file);
    if (found == running_.end()) return platform::fail("no download writes to " + file);
    // "failed" (cancelled) and "finished" follow, which report the end to the core.
    webkit_download_cancel(found->second.get());
    return {};
  });
}

platform::Result<> WebKitDownloads::show_in_folder(const std::string& file) {
  const std::filesystem::path path(file);
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) return run_on_ui([&] { return open_folder(path.parent_path()); });
  g_chars uri(g_filename_to_uri(file.c_str(), nullptr, nullptr));
  if (!uri) return platform::fail("not a local file");
  GError* raw = nullptr;
  g_object_ptr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  g_error_ptr bus_error(raw);
  if (bus) {
    const char* uris[] = {uri.get(), nullptr};
    GVariant* answer = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kAnswerTimeoutMs, nullptr, nullptr);
    if (answer) {
      g_variant_unref(answer);
      return {};
    }
  }
  // No file manager that selects files: its folder, in whatever opens folders.
  return run_on_ui([&] { return open_folder(path.parent_path()); });
}

}  // namespace tessary::gtk
