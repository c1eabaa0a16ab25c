// The update check: one HTTPS GET of the version file with libcurl, verified against the built-in
// root set, 3 s for the whole request. The body is answered whatever the HTTP status.
#include "app/update_check.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/root_certificates.h"
#include "common/json_text.h"

#ifndef SKELVANE_UPDATE_URL
#error "SKELVANE_UPDATE_URL must be defined by the build"
#endif

namespace skelvane::app {
namespace {

constexpr long kTimeoutMs = 3000;
constexpr long kMaxRedirects = 10;

struct CurlCloser {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCloser>;

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

bool global_init() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// Only a test build lets a test point the check at a local server and its own root set.
const char* test_override(const char* name) {
#ifdef SKELVANE_TEST_BUILD
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
#else
  (void)name;
  return nullptr;
#endif
}

}  // namespace

std::optional<std::string> fetch_remote_version() {
  if (!global_init()) return std::nullopt;
  CurlHandle curl(curl_easy_init());
  if (!curl) return std::nullopt;
  CURL* c = curl.get();

  const char* url = test_override("SKELVANE_TEST_UPDATE_URL");
  const char* test_ca = test_override("SKELVANE_TEST_UPDATE_CA");
  std::string_view roots = root_certificates_pem();
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  std::string body;

  bool ok = curl_easy_setopt(c, CURLOPT_URL, url ? url : SKELVANE_UPDATE_URL) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kTimeoutMs) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            // No system store: neither libcurl's built-in bundle path nor its folder.
            curl_easy_setopt(c, CURLOPT_CAPATH, nullptr) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  if (ok && test_ca) {
    ok = curl_easy_setopt(c, CURLOPT_CAINFO, test_ca) == CURLE_OK;
  } else if (ok) {
    ok = curl_easy_setopt(c, CURLOPT_CAINFO, nullptr) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
  }
  if (!ok || curl_easy_perform(c) != CURLE_OK) return std::nullopt;
  return json::sanitize_utf8(body);
}

}  // namespace skelvane::app
