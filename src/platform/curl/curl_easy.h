#pragma once
// What every libcurl user of the shell shares: an owning easy handle and the one global set-up.
#include <memory>

#include <curl/curl.h>

namespace tessary::curl {

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

// libcurl wants one global initialisation before any handle; a function-local static runs it
// exactly once, whichever thread comes first.
inline CURLcode global_init() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

}  // namespace tessary::curl
