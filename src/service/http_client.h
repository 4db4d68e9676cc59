#pragma once
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_failure.h"

namespace korvi::http {

using platform::HttpCause;
using platform::HttpFailure;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  // The connect may take this long, and so may every wait for data; the whole call ends this long
  // after the connection was made, however slowly the answer keeps arriving.
  double timeout_s = 10.0;
  // Read at most this many body bytes; the rest is not read.
  std::size_t max_body = std::numeric_limits<std::size_t>::max();
  // Redirects of a GET within the same scheme, host and port are followed; no other redirect is.
  bool follow_redirects = true;
};

struct Response {
  bool transport_ok = false;  // a status line arrived
  long status = 0;
  std::string body;
  bool truncated = false;  // the body was longer than max_body
  // The library's description when transport_ok is false; for a redirect that was not followed
  // (the status stays 3xx), why. Only for reading: the kind of failure is in `failure`.
  std::string error;
  HttpFailure failure = HttpFailure::none;
  // The answer's header lines, names as sent; empty where the transport does not give them.
  Headers headers;
  // What lay under a failure of the transport, for the user's words.
  HttpCause cause = HttpCause::none;
};

// A failed exchange in the user's words, never empty: the transport's cause, a redirect that was
// not followed, or the status the server answered with.
std::string failure_description(const Response& response);

// The value of the first header of that name (any letter case), or nothing.
std::optional<std::string> header_value(const Response& response, std::string_view name);

// A GET of url with these headers, time-out and body cap.
Request get_request(std::string url, double timeout_s, std::size_t max_body, Headers headers);

// Whether a redirect from `from` to `to` may be followed: only for a GET, only to http or https,
// and only to the same scheme, host and port, so nothing sent to one server reaches another and
// an https exchange never continues in the clear.
bool redirect_allowed(const std::string& method, const std::string& from, const std::string& to);

// The library's process-wide set-up; every request does it on first use. Call it on the main
// thread before any worker starts: done first on a worker, it races with the process exit.
void global_init();

// Every proxy setting and proxy environment variable ignored.
Response _direct_opener(const Request& request);
// Both schemes through the given HTTP proxy (HTTP_PROXY_URL by default).
Response _proxied_opener(const Request& request, const std::string& proxy_url);

// Percent-encodes a query value: ASCII letters, digits, "-_.~" and "/" stay, every other byte
// becomes %XX.
std::string url_encode(const std::string& value);

}  // namespace korvi::http
