#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "nodes/percent.h"

namespace korvi::http {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

struct Sink {
  std::string* body;
  std::size_t max;
  bool truncated = false;
};

std::size_t on_data(char* ptr, std::size_t size, std::size_t nmemb, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * nmemb;
  std::size_t room = sink->max - sink->body->size();
  if (n > room) {
    sink->body->append(ptr, room);
    sink->truncated = true;
    return 0;  // stop reading: the rest is never needed
  }
  sink->body->append(ptr, n);
  return n;
}

Response perform(const Request& req, const std::string& proxy) {
  global_init();
  Response resp;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    resp.error = "curl_easy_init failed";
    return resp;
  }
  CURL* h = curl.get();
  Sink sink{&resp.body, req.max_body};
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, req.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  long timeout_ms = static_cast<long>(req.timeout_s * 1000.0);
  if (timeout_ms < 1) timeout_ms = 1;
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  // A read that sees no byte for the whole time-out fails, as a per-read socket time-out would.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, (timeout_ms + 999) / 1000));
  // An empty proxy string disables every proxy, environment variables included.
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  if (!proxy.empty())
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  else
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

  struct curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hguard(headers, curl_slist_free_all);
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (req.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
    }
  }

  CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  resp.truncated = sink.truncated;
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.truncated)) {
    resp.transport_ok = resp.status != 0;
    if (!resp.transport_ok) resp.error = "no HTTP status";
  } else {
    resp.error = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  }
  return resp;
}

}  // namespace

Response _direct_opener(const Request& request) {
  return perform(request, "");
}

Response _proxied_opener(const Request& request, const std::string& proxy_url) {
  return perform(request, proxy_url);
}

std::string url_encode(const std::string& value) {
  return percent_encode(value, "/");
}

}  // namespace korvi::http
