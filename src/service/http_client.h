#pragma once
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvi::http {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Applies to the connect and to every wait for data (a stalled read fails after it).
  double timeout_s = 10.0;
  // Read at most this many body bytes; the rest is not read.
  std::size_t max_body = std::numeric_limits<std::size_t>::max();
  bool follow_redirects = true;
};

struct Response {
  bool transport_ok = false;  // a status line arrived
  long status = 0;
  std::string body;
  bool truncated = false;  // the body was longer than max_body
  std::string error;       // the library's description when transport_ok is false
};

// Every proxy setting and proxy environment variable ignored.
// The library's process-wide set-up; every request does it on first use. Call it on the main
// thread before any worker starts: done first on a worker, it races with the process exit.
void global_init();

Response _direct_opener(const Request& request);
// Both schemes through the given HTTP proxy (HTTP_PROXY_URL by default).
Response _proxied_opener(const Request& request, const std::string& proxy_url);

// Percent-encodes a query value: ASCII letters, digits, "-_.~" and "/" stay, every other byte
// becomes %XX.
std::string url_encode(const std::string& value);

}  // namespace korvi::http
