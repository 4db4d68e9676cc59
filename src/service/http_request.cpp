// The request builder both HTTP transports share (libcurl here, WinHTTP on Windows).
#include "service/http_client.h"

namespace korvi::http {

// The method, the empty body and follow_redirects keep Request's defaults, so the result is a GET
// that follows same-origin redirects.
Request get_request(std::string url, double timeout_s, std::size_t max_body, Headers headers) {
  Request req;
  req.url = std::move(url);
  req.timeout_s = timeout_s;
  req.max_body = max_body;
  req.headers = std::move(headers);
  return req;
}

std::optional<std::string> header_value(const Response& response, std::string_view name) {
  auto same = [name](const std::string& key) {
    if (key.size() != name.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      // Folds ASCII letters only, whatever the locale, which is enough for header names.
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(key[i]) != lower(name[i])) return false;
    }
    return true;
  };
  for (const auto& [key, value] : response.headers) {
    if (same(key)) return value;
  }
  return std::nullopt;
}

std::string failure_description(const Response& response) {
  // A known cause wins over the failure kind; the kind is used only for a time-out without a
  // cause. Redirect failures come with transport_ok true, so they are tested before the plain
  // status text, which for 404 reads "сервер ответил 404".
  if (!response.transport_ok) {
    if (response.cause == HttpCause::none && response.failure == HttpFailure::timeout)
      return platform::http_cause_text(HttpCause::timeout);
    return platform::http_cause_text(response.cause);
  }
  // The client's own words for a redirect it stopped at.
  if (response.failure == HttpFailure::redirect_refused ||
      response.failure == HttpFailure::too_many_redirects)
    return response.error;
  return "сервер ответил " + std::to_string(response.status);
}

}  // namespace korvi::http
