// The request builder both HTTP transports share (libcurl here, WinHTTP on Windows).
#include "service/http_client.h"

namespace korvi::http {

Request get_request(std::string url, double timeout_s, std::size_t max_body, Headers headers) {
  Request req;
  req.url = std::move(url);
  req.timeout_s = timeout_s;
  req.max_body = max_body;
  req.headers = std::move(headers);
  return req;
}

}  // namespace korvi::http
