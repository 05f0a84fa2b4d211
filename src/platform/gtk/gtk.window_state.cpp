#include "platform/gtk/gtk.window_state.h"

#include <fstream>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "support/log.h"

namespace tessary::gtk {
namespace {

constexpr unsigned kWriteDelayMs = 300;
constexpr int kMaxExtent = 1 << 15;

std::optional<SavedWindowState> parse_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto integer = [&](const char* key) -> std::optional<int> {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_number_integer()) return std::nullopt;
    const auto value = found->get<long long>();
    if (value < -kMaxExtent || value > kMaxExtent) return std::nullopt;
    return static_cast<int>(value);
  };
  auto flag = [&](const char* key) -> std::optional<bool> {
    auto found = entry.find(key);
    if (found == entry.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
  };
  auto x = integer("x"), y = integer("y"), width = integer("width"), height = integer("height");
  auto maximized = flag("maximized"), fullscreen = flag("fullscreen"), visible = flag("visible");
  if (!x || !y || !width || !height || !maximized || !fullscreen || !visible) return std::nullopt;
  if (*width <= 0 || *height <= 0) return std::nullopt;
  return SavedWindowState{*x, *y, *width, *height, *maximized, *fullscreen, *visible};
}

}  // namespace

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) { load(); }

WindowStateStore::~WindowStateStore() {
  if (pending_write_) g_source_remove(pending_write_);
}

void WindowStateStore::load() {
  std::ifstream in(file_);
  if (!in) return;
  auto document = nlohmann::json::parse(in, nullptr, false);
  if (!document.is_object()) {
    log::get(log::Target::Root).warn("ignoring unreadable window state in {}", file_.string());
    return;
  }
  for (const auto& [label, entry] : document.items()) {
    if (auto state = parse_entry(entry)) states_[label] = *state;
  }
}

std::optional<SavedWindowState> WindowStateStore::saved(const std::string& label) const {
  auto found = states_.find(label);
  if (found == states_.end()) return std::nullopt;
  return found->second;
}

void WindowStateStore::update(const std::string& label, const SavedWindowState& state) {
  states_[label] = state;
  if (pending_write_) return;
  pending_write_ = g_timeout_add(kWriteDelayMs, [](gpointer self) -> gboolean {
    auto* store = static_cast<WindowStateStore*>(self);
    store->pending_write_ = 0;
    store->save_now();
    return G_SOURCE_REMOVE;
  }, this);
}

void WindowStateStore::save_now() {
  if (pending_write_) {
    g_source_remove(pending_write_);
    pending_write_ = 0;
  }
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [label, s] : states_) {
    document[label] = {{"x", s.x}, {"y", s.y}, {"width", s.width}, {"height", s.height},
                       {"maximized", s.maximized}, {"fullscreen", s.fullscreen}, {"visible", s.visible}};
  }
  std::error_code error;
  std::filesystem::create_directories(file_.parent_path(), error);
  const auto temporary = file_.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << document.dump(2) << '\n';
    if (!out.flush()) {
      log::get(log::Target::Root).warn("could not save window state: {}", temporary);
      return;
    }
  }
  std::filesystem::rename(temporary, file_, error);
  if (error) log::get(log::Target::Root).warn("could not save window state: {}", error.message());
}

}  // namespace tessary::gtk
