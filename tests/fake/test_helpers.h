#pragma once
// Small helpers the unit tests share: bounded waits, a scoped TESSARY_DESKTOP_URL, capturing
// a log target's records, and a temporary folder.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "site/site.h"
#include "support/log_spdlog.h"

namespace tessary::test {

// A fresh folder under the system's temporary one, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessary-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Polls `condition` until it holds or the deadline passes; says which.
inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Sets TESSARY_DESKTOP_URL (or removes it) for one test and puts the old value back.
class EnvOverride {
 public:
  explicit EnvOverride(std::optional<std::string> value) {
    if (const char* old = std::getenv(site::kDesktopUrlVariable)) old_ = old;
    set(value);
  }
  ~EnvOverride() { set(old_); }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  static void set(const std::optional<std::string>& value) {
    if (value)
      setenv(site::kDesktopUrlVariable, value->c_str(), 1);
    else
      unsetenv(site::kDesktopUrlVariable);
  }
  std::optional<std::string> old_;
};

struct Record {
  spdlog::level::level_enum level;
  std::string target;
  std::string text;
  friend bool operator==(const Record&, const Record&) = default;
  friend void PrintTo(const Record& record, std::ostream* out) {
    *out << spdlog::level::to_string_view(record.level).data() << " [" << record.target << "] \""
         << record.text << '"';
  }
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Record> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    records_.push_back({message.level, std::string(message.logger_name.data(), message.logger_name.size()),
                        std::string(message.payload.data(), message.payload.size())});
  }
  void flush_() override {}

 private:
  std::vector<Record> records_;
};

// Routes one target's records into a sink of the test while it lives.
class LogCapture {
 public:
  explicit LogCapture(log::Target target) : target_(target) { log::native(target_).sinks().push_back(sink_); }
  ~LogCapture() { std::erase(log::native(target_).sinks(), sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<Record> records() { return sink_->records(); }

 private:
  log::Target target_;
  std::shared_ptr<CaptureSink> sink_ = std::make_shared<CaptureSink>();
};

}  // namespace tessary::test
