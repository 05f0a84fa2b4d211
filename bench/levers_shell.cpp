// The shipped shell with parts of its engine tuning flipped, so that bench/run can weigh each part
// against the shipped shell in one run. TESSARY_BENCH_FLIP lists what is flipped, separated by
// commas: "compositing" (composite through OpenGL whatever the renderer), "caches" (WebKit's
// document-browser cache model), "shared-process" (the quick chat panel in a web process of its
// own). Everything else is the shipped shell's own start-up.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/run.h"

int main(int argc, char** argv) {
  tessary::platform::EngineTuning engine;
  const char* flipped = std::getenv("TESSARY_BENCH_FLIP");
  std::string_view rest = flipped ? flipped : "";
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const auto lever = rest.substr(0, comma);
    if (lever == "compositing") engine.composite_only_on_gpu = !engine.composite_only_on_gpu;
    else if (lever == "caches") engine.single_site_caches = !engine.single_site_caches;
    else if (lever == "shared-process") engine.shared_web_processes = !engine.shared_web_processes;
    else if (!lever.empty()) {
      std::fprintf(stderr, "levers_shell: unknown lever %.*s\n", static_cast<int>(lever.size()), lever.data());
      return 2;
    }
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return tessary::app::run(argc, argv, {.engine = engine});
}
