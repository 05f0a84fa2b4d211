// URL parsing, the shell's hottest pure code (every bridge call parses the calling page's URL,
// every log line of a page load redacts one), against libcurl's URL API as the reference.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <array>
#include <memory>
#include <string>

#include "lib/capability_check.h"
#include "config/config.h"
#include "support/url.h"

namespace {

constexpr std::array<const char*, 4> kInputs = {
    "https://tessary.app/chat?q=hello+world#latest",
    "http://127.0.0.1:5173/",
    "https://user:secret@accounts.example.com:8443/signin/v2/identifier?flow=web&hl=en",
    "tessary-shell://app/connect.html",
};

void OursParse(benchmark::State& state) {
  for (auto _ : state)
    for (const char* input : kInputs) benchmark::DoNotOptimize(tessary::url::Url::parse(input));
}
BENCHMARK(OursParse);

void CurlParse(benchmark::State& state) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  for (auto _ : state)
    for (const char* input : kInputs) {
      benchmark::DoNotOptimize(curl_url_set(handle.get(), CURLUPART_URL, input,
                                            CURLU_NON_SUPPORT_SCHEME));
      char* out = nullptr;
      curl_url_get(handle.get(), CURLUPART_URL, &out, 0);
      curl_free(out);
    }
}
BENCHMARK(CurlParse);

void CapabilityCheck(benchmark::State& state) {
  const auto grants = tessary::config::capabilities();
  for (auto _ : state)
    benchmark::DoNotOptimize(tessary::lib::permitted(
        grants, "desktop_inbox", "main",
        {.url = "https://tessary.app/chat?q=1", .origin = "https://tessary.app", .top_level = true}));
}
BENCHMARK(CapabilityCheck);

}  // namespace

BENCHMARK_MAIN();
