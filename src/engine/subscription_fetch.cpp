#include "engine/subscription_fetch.h"

#include "app/constants.h"
#include "app/text.h"
#include "nodes/subscription_url.h"

namespace korvi::engine {

using app::APP_VERSION, app::utf8_prefix, app::utf8_replace_invalid;
using nodes::ImportResult, nodes::_collect_import, nodes::import_file_path, nodes::subscription_host;

namespace {

// The transport's message with the address (and anything after it) reduced to its host.
std::string without_address(std::string text, const std::string& url, const std::string& host) {
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at + host.size()))
    text.replace(at, url.size(), host);
  return utf8_prefix(utf8_replace_invalid(text), 160);
}

}  // namespace

ImportResult read_subscription_answer(std::string_view body) {
  // A one-line answer naming an existing file would otherwise make a server pick a local file to
  // import; it is text and holds no link.
  if (import_file_path(body)) return {};
  return _collect_import(body);
}

SubscriptionFetch fetch_subscription(const std::string& url, const Opener& opener, double timeout_s) {
  SubscriptionFetch out;
  out.url = url;
  const std::string host = subscription_host(url);
  http::Request req =
      http::get_request(url, timeout_s, SUBSCRIPTION_MAX_BODY,
                        {{"User-Agent", std::string("ZERODODO/") + APP_VERSION}, {"Accept", "*/*"}});
  http::Response resp;
  try {
    resp = opener(req);
  } catch (const std::exception& e) {
    resp.transport_ok = false;
    resp.error = e.what();
    resp.failure = http::HttpFailure::connection;
  }
  out.detail = without_address(resp.error, url, host);
  if (!resp.transport_ok) {
    out.failure =
        resp.failure == http::HttpFailure::timeout ? "сервер не ответил вовремя" : "нет связи с сервером";
    return out;
  }
  // A redirect the client stopped at; one without a target is just a status.
  if (resp.failure == http::HttpFailure::too_many_redirects) {
    out.failure = "слишком много переадресаций";
    return out;
  }
  if (resp.failure == http::HttpFailure::redirect_refused) {
    out.failure = "переадресация на другой адрес не выполнена";
    return out;
  }
  if (resp.status < 200 || resp.status >= 300) {
    out.failure = "сервер ответил " + std::to_string(resp.status);
    return out;
  }
  if (resp.truncated) {
    out.failure = "ответ больше 4 МБ";
    return out;
  }
  out.fetched = true;
  out.read = read_subscription_answer(resp.body);
  return out;
}

}  // namespace korvi::engine
