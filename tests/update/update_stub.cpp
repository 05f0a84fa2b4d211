// An update package for the update tests: a real executable of this machine. What it does comes
// from a trailer the test appends to a copy of it (tests/support/release_server.py): its file
// ends with the trailer's text, eight decimal digits of that text's length and "STUB". Lines of
// the text: "version=<v>" (what --version reports as "Tessary <v>"), "version-run=fail" (exit 3)
// or "version-run=hang" (never end), "marker=<file>" (where a normal run writes its line), and
// any padding.
//
// Without --version it writes "new <arguments>" and a newline to the marker, or to stdout.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::map<std::string, std::string> trailer() {
  std::ifstream self("/proc/self/exe", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string> fields;
  if (bytes.size() < 12 || bytes.compare(bytes.size() - 4, 4, "STUB") != 0) return fields;
  const std::size_t length = std::stoul(bytes.substr(bytes.size() - 12, 8));
  if (length > bytes.size() - 12) return fields;
  std::istringstream text(bytes.substr(bytes.size() - 12 - length, length));
  for (std::string line; std::getline(text, line);)
    if (const auto equals = line.find('='); equals != std::string::npos)
      fields[line.substr(0, equals)] = line.substr(equals + 1);
  return fields;
}

}  // namespace

int main(int argc, char** argv) {
  auto fields = trailer();
  if (argc == 2 && std::string(argv[1]) == "--version") {
    if (fields["version-run"] == "fail") return 3;
    if (fields["version-run"] == "hang")
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    std::printf("Tessary %s\n", fields["version"].c_str());
    return 0;
  }
  std::string line = "new";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  line += "\n";
  if (const auto marker = fields.find("marker"); marker != fields.end()) {
    std::ofstream(marker->second) << line;
  } else {
    std::fputs(line.c_str(), stdout);
  }
  return 0;
}
