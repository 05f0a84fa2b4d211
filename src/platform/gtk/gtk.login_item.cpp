/*
 * Switches the start at login on and off by writing or removing one desktop entry, and answers
 * whether it is on by parsing that entry. The object keeps no enabled flag, so a change made to
 * the file by the session or the user shows in the next is_enabled(). enable() builds the command
 * through exec_line(), which quotes word by word, and replaces the entry as a whole. Failures come
 * back as results with the path or the reason in the text.
 */
#include "platform/gtk/gtk.login_item.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <glib.h>

#include "platform/gtk/gtk.ptr.h"
#include "support/atomic_file.h"

namespace tessary::gtk {
namespace {

struct KeyFileFree {
  void operator()(GKeyFile* file) const { if (file) g_key_file_free(file); }
};

// The order of the two passes matters: backslashes added by the first must be doubled by the
// second. The word a$5% becomes a\$5% and then "a\\$5%%"; a single backslash ends up as four.
std::string quoted(const std::string& word) {
  // Inside double quotes the entry reserves " ` $ and \; the string escaping then doubles every
  // backslash, and field codes make "%" special.
  std::string inner;
  for (char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
    inner += c;
  }
  std::string out = "\"";
  for (char c : inner) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

platform::Result<std::string> exec_line(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::string line;
  for (const auto& word : words) {
    // An empty word is refused as well, and one bad word fails the whole line, so no argument is
    // dropped silently.
    if (word.empty() || word.find_first_of("\n\r") != std::string::npos)
      return platform::fail("cannot write \"" + word + "\" into an autostart entry");
    if (!line.empty()) line += ' ';
    line += quoted(word);
  }
  return line;
}

AutostartLoginItem::AutostartLoginItem(std::filesystem::path entry, Entry about, std::string executable,
                                       std::vector<std::string> arguments)
    : entry_(std::move(entry)), about_(std::move(about)), executable_(std::move(executable)), arguments_(std::move(arguments)) {}

platform::Result<bool> AutostartLoginItem::is_enabled() {
  std::error_code error;
  if (!std::filesystem::exists(entry_, error)) {
    // A file that is simply absent sets no error; what is left here is a real failure, such as a
    // folder that may not be searched.
    if (error) return platform::fail(entry_.string() + ": " + error.message());
    return false;
  }
  std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
  GError* raw = nullptr;
  if (!g_key_file_load_from_file(file.get(), entry_.c_str(), G_KEY_FILE_NONE, &raw)) {
    g_error_ptr failed(raw);
    return platform::fail(entry_.string() + ": " + failed->message);
  }
  auto flag = [&](const char* key, bool fallback) {
    GError* missing = nullptr;
    const bool value = g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, key, &missing);
    g_error_ptr dropped(missing);
    // The error is set both for an absent key and for a value that is not a boolean, and either
    // way the fallback holds.
    return missing ? fallback : value;
  };
  // An entry with neither key counts as enabled: not hidden, and the GNOME switch defaults to on.
  return !flag(G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) && flag("X-GNOME-Autostart-enabled", true);
}

platform::Result<> AutostartLoginItem::enable() {
  if (executable_.empty()) return platform::fail("the installed executable is unknown");
  // Built before the disk is touched, so an argument that cannot be written leaves no new folder
  // behind.
  auto exec = exec_line(executable_, arguments_);
  if (!exec) return std::unexpected(exec.error());
  std::error_code error;
  std::filesystem::create_directories(entry_.parent_path(), error);
  if (error) return platform::fail("cannot create " + entry_.parent_path().string() + ": " + error.message());
  // Written beside the entry and renamed over it, so a half-written entry never starts anything
  // and nothing planted in the folder is written through. Readable by all, as desktop entries are.
  for (const auto* value : {&about_.name, &about_.comment, &about_.icon})
    if (value->find_first_of("\n\r") != std::string::npos)
      return platform::fail("cannot write \"" + *value + "\" into an autostart entry");
  // Each value ends at its line break, which is why one inside a name, comment or icon was refused
  // above: the rest would be read as further keys.
  const std::string text = "[Desktop Entry]\nType=Application\nName=" + about_.name + "\nComment=" + about_.comment +
                           "\nIcon=" + about_.icon + "\nExec=" + *exec +
                           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (auto written = atomic_file::write(entry_, text, 0644); !written)
    return platform::fail("cannot write the autostart entry: " + written.error());
  return {};
}

platform::Result<> AutostartLoginItem::disable() {
  std::error_code error;
  // Removing an entry that does not exist is no error, so disabling twice succeeds.
  std::filesystem::remove(entry_, error);
  if (error) return platform::fail("cannot remove " + entry_.string() + ": " + error.message());
  return {};
}

}  // namespace tessary::gtk
