// The HTTP client over the system's own HTTP stack (the Windows build, which has no libcurl).
#include "nodes/percent.h"
#include "platform/http_transport.h"
#include "service/http_client.h"

namespace korvi::http {

using nodes::percent_encode;

namespace {

// Hands the whole call to http_exchange, follow_redirects included; unlike the libcurl client, no
// redirect loop or deadline is kept here.
Response perform(const Request& req, const std::string& proxy) {
  platform::HttpExchange ex;
  ex.method = req.method;
  ex.url = req.url;
  ex.headers = req.headers;
  ex.body = req.body;
  ex.timeout_s = req.timeout_s;
  ex.max_body = req.max_body;
  ex.proxy = proxy;
  ex.follow_redirects = req.follow_redirects;
  platform::HttpReply reply = platform::http_exchange(ex);
  // Values are matched to Response's fields by position, so reordering the fields in http_client.h
  // means changing this list as well.
  return Response{reply.transport_ok,     reply.status,  std::move(reply.body),   reply.truncated,
                  std::move(reply.error), reply.failure, std::move(reply.headers)};
}

}  // namespace

// WinHTTP needs no process-wide set-up.
void global_init() {}

Response _direct_opener(const Request& request) {
  return perform(request, "");
}

Response _proxied_opener(const Request& request, const std::string& proxy_url) {
  return perform(request, proxy_url);
}

// Gives callers the same function as the libcurl build, with the decision left to the platform
// layer.
bool redirect_allowed(const std::string& method, const std::string& from, const std::string& to) {
  return platform::redirect_allowed(method, from, to);
}

std::string url_encode(const std::string& value) {
  return percent_encode(value, "/");
}

}  // namespace korvi::http
