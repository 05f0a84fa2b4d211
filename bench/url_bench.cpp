// URL parsing, the shell's hottest pure code (every bridge call parses the calling page's URL,
// every log line of a page load redacts one), against libcurl's URL API as the reference.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/capability_check.h"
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
    benchmark::DoNotOptimize(tessary::bridge::permitted(
        grants, "desktop_inbox", "main",
        {.url = "https://tessary.app/chat?q=1", .origin = "https://tessary.app", .top_level = true}));
}
BENCHMARK(CapabilityCheck);

// Host parsing alone: ASCII, international names, IPv4 and IPv6, as the parser meets them.
constexpr std::array<const char*, 8> kHosts = {
    "https://accounts.example.com/",   "https://b\u00fccher.example/",
    "https://xn--bcher-kva.example/",  "https://\u4f8b\u3048.\u30c6\u30b9\u30c8/",
    "https://\u0646\u0627\u0645\u0647\u200c\u0627\u06cc.com/",
    "https://0x7f.1/",                 "https://[2001:db8::8a2e:370:7334]/",
    "https://fa\u00df.de/",
};

void HostParse(benchmark::State& state) {
  for (auto _ : state)
    for (const char* input : kHosts) benchmark::DoNotOptimize(tessary::url::Url::parse(input));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kHosts.size()));
}
BENCHMARK(HostParse);

// UTF-8 of a code point below U+10000 past ASCII, all the benchmark inputs need.
void append_utf8_bmp(std::string& out, char32_t c) {
  if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
  }
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

std::string repeat(std::string_view piece, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

// One label of n non-ASCII code points: the same one over and over, or n different ones (the
// worst case for Punycode, whose encoder walks the label once per distinct code point).
std::string long_label(std::size_t n, bool distinct) {
  std::string label;
  for (std::size_t i = 0; i < n; ++i)
    append_utf8_bmp(label, distinct ? 0x4E00 + static_cast<char32_t>(i) : 0x4F8B);
  return label;
}

void LongInternationalLabel(benchmark::State& state) {
  const std::string input =
      "https://" + long_label(static_cast<std::size_t>(state.range(1)), state.range(0) != 0) +
      ".example/";
  for (auto _ : state) benchmark::DoNotOptimize(tessary::url::Url::parse(input));
}
// First argument: 0 for one code point repeated, 1 for distinct ones; second: the label's length.
BENCHMARK(LongInternationalLabel)
    ->ArgsProduct({{0, 1}, {1000, 5000, 20000}})
    ->Unit(benchmark::kMillisecond);

// A host of many non-ASCII labels: the time should grow with the number of labels, not its square
// (ICU's work on one name does; the parser hands it the name in pieces). Arg is the label count.
void ManyInternationalLabels(benchmark::State& state) {
  std::string input = "https://";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    if (i) input += '.';
    append_utf8_bmp(input, 0x4F8B);
  }
  input += "/";
  for (auto _ : state) benchmark::DoNotOptimize(tessary::url::Url::parse(input));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ManyInternationalLabels)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Large URLs of the shapes pages produce: many path segments, a long query, a long fragment, a
// data: URL, many credentials' at signs. Arg is the size in KiB.
std::vector<std::string> large_urls(std::size_t bytes) {
  return {
      "https://example.com/" + repeat("segment/", bytes),
      "https://example.com/search?" + repeat("key=value&", bytes),
      "https://example.com/#" + repeat("state-", bytes),
      "data:text/plain;base64," + repeat("QUJDREVGR0g=", bytes),
      "https://example.com/" + repeat("a/../b/./%2e/", bytes),
      "https://" + repeat("u@", bytes) + "example.com/",
      "https://" + repeat("a.", bytes / 2) + "example.com/",
      "https://example.com/" + repeat("\u00e9\u4f8b", bytes),
  };
}

void LargeUrl(benchmark::State& state) {
  const auto inputs = large_urls(static_cast<std::size_t>(state.range(1)) * 1024);
  const std::string& input = inputs.at(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tessary::url::Url::parse(input));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
// First argument: the shape in large_urls() (path, query, fragment, data, dot segments, at
// signs, many labels, non-ASCII path); second: the size in KiB.
BENCHMARK(LargeUrl)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {100, 300}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
