#include "links/links.h"

#include "config/config.h"
#include "main_window/main_window.h"
#include "support/log.h"

namespace tessary::links {
namespace {

log::Logger& logger() { return log::get(log::Target::Links); }

void refuse(const url::Url& link) { logger().warn("ignored link with scheme {}", link.scheme()); }

}  // namespace

void listen(platform::App& app) { open_all(app, app.launch_uris()); }

void open_all(platform::App& app, const std::vector<std::string>& links) {
  for (const auto& text : links)
    if (auto link = url::Url::parse(text)) open(app, *link);
}

std::optional<std::string> route(const url::Url& link) {
  if (link.scheme() != config::kUrlScheme) return std::nullopt;
  std::string page = link.hostname();
  if (page.empty()) page = "chat";
  std::string path = link.pathname();
  while (!path.empty() && path.back() == '/') path.pop_back();
  std::string text = "/" + page + path;
  if (link.has_query()) text += "?" + (link.search().empty() ? "" : link.search().substr(1));

  static const auto base = url::Url::parse(kPlaceholderBase);
  auto resolved = url::Url::parse(text, &*base);
  if (!resolved || resolved->origin() != base->origin()) return std::nullopt;
  std::string result = resolved->pathname();
  // Dot segments can leave empty segments in front ("tessary://..//host/p" resolves to
  // "//host/p"), which wherever the path is resolved reads as a scheme-relative URL naming
  // another host: the site's path keeps a single leading slash.
  if (const auto first = result.find_first_not_of('/'); first == std::string::npos)
    result = "/";
  else if (first > 1)
    result.erase(0, first - 1);
  if (resolved->has_query()) result += "?" + (resolved->search().empty() ? "" : resolved->search().substr(1));
  return result;
}

void open(platform::App& app, const url::Url& link) {
  auto path = route(link);
  if (!path) {
    refuse(link);
    return;
  }
  // The query may carry what the log must not keep; the site still gets it.
  logger().info("link -> {}", path->substr(0, path->find('?')));
  main_window::open_in_main(app, *path, std::nullopt);
}

}  // namespace tessary::links
