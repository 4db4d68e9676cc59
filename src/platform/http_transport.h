#pragma once
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_failure.h"

// The system's own HTTP stack (WinHTTP on Windows), for builds without libcurl.
namespace korvi::platform {

struct HttpExchange {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The connect and every wait for data; the whole exchange, redirects included, ends twice this
  // long after it began.
  double timeout_s = 10.0;
  std::size_t max_body = std::numeric_limits<std::size_t>::max();
  std::string proxy;  // "http://host:port", or empty for no proxy of any kind
  bool follow_redirects = true;
};

struct HttpReply {
  bool transport_ok = false;  // a status line arrived
  long status = 0;
  std::string body;
  bool truncated = false;  // the body was longer than max_body
  // The system's description when transport_ok is false; for a redirect that was not followed
  // (the status stays 3xx), why. Only for reading: the kind of failure is in `failure`.
  std::string error;
  HttpFailure failure = HttpFailure::none;
  // The answer's header lines, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  HttpCause cause = HttpCause::none;  // what lay under a failure, for the user's words
};

HttpReply http_exchange(const HttpExchange& exchange);

// Where a redirect answer leads: Location resolved against the URL that was asked for.
std::string resolve_location(std::string_view base_url, std::string_view location);
// A redirect is followed only for a GET, only to http or https, and only to the same scheme, host
// and port, so nothing sent to one server reaches another and https never continues in the clear.
bool redirect_allowed(std::string_view method, std::string_view from_url, std::string_view to_url);
// "scheme://host:port" of a URL, for messages.
std::string origin_text(std::string_view url);

}  // namespace korvi::platform
