#include "service/cloud_client.h"

#include <charconv>
#include <limits>

#include "app/build_settings.h"
#include "app/constants.h"
#include "app/json_read.h"
#include "app/log.h"
#include "app/text.h"
#include "nodes/server_node.h"
#include "service/http_client.h"

namespace korvi::service {

using app::APP_VERSION, app::json, app::log_line, app::parse_json_or_discarded, app::trim_ws,
    app::utf8_drop_invalid, app::utf8_prefix, app::utf8_replace_invalid;
using nodes::truthy;

std::string value_text(const json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  // Invalid UTF-8 inside the value is replaced, since the default dump would throw on it.
  // Examples: 12 gives "12", true gives "true".
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool answer_flag(const json& answer, const char* key) {
  if (!answer.is_object()) return false;
  auto it = answer.find(key);
  return it != answer.end() && truthy(*it);
}

std::string web_base_url(const json* settings) {
  std::string base;
  if (settings && settings->is_object()) {
    auto it = settings->find("web_base");
    if (it != settings->end()) base = trim_ws(value_text(*it));
  }
  // A missing, null or blank setting ends up here. The slashes are stripped afterwards for either
  // source, because the path constants start with one.
  if (base.empty()) base = korvi::build::WEB_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::string url_host(const std::string& url) {
  std::string rest = url;
  if (auto scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    return close == std::string::npos ? rest : rest.substr(1, close - 1);
  }
  return rest.substr(0, rest.find(':'));
}

std::string site_host() {
  return url_host(korvi::build::WEB_BASE);
}

namespace {

// Account checks carry the session token in the query, so it is cut off before a URL reaches the
// log.
std::string without_query(const std::string& url) {
  return url.substr(0, url.find_first_of("?#"));
}

void log_failure(const std::string& url, const std::string& error) {
  log_line("Сервис недоступен (" + without_query(url) + "): " + utf8_prefix(utf8_replace_invalid(error), 80));
}

}  // namespace

std::optional<json> cloud_json(const std::string& url, const std::optional<json>& payload, double timeout) {
  try {
    http::Request req = http::get_request(
        url, timeout, CLOUD_MAX_BODY,
        {{"User-Agent", std::string("ZERODODO/") + APP_VERSION}, {"Accept", "application/json"}});
    if (payload) {
      req.method = "POST";
      req.body = payload->dump(-1, ' ', false, json::error_handler_t::replace);
      req.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    }
    http::Response resp = http::_direct_opener(req);
    if (!resp.transport_ok) {
      log_failure(url, resp.error.empty() ? "нет ответа" : resp.error);
      return std::nullopt;
    }
    if (resp.status < 200 || resp.status > 299) {
      // A redirect that was not followed says where it pointed.
      const std::string why = resp.error.empty() ? "" : " (" + resp.error + ")";
      log_failure(url, "HTTP Error " + std::to_string(resp.status) + why);
      return std::nullopt;
    }
    std::string text = trim_ws(utf8_drop_invalid(resp.body));
    // A body that does not begin like an object, such as an HTML page or an array, is dropped
    // without a log line.
    if (text.empty() || text.front() != '{') return std::nullopt;
    json parsed = parse_json_or_discarded(text);
    if (parsed.is_discarded()) {
      // A body cut at the size limit usually fails to parse as well, so the log names the length
      // rather than blaming the syntax.
      log_failure(url, resp.truncated ? "JSON: ответ длиннее " + std::to_string(CLOUD_MAX_BODY) + " байт"
                                      : "JSON: синтаксическая ошибка");
      return std::nullopt;
    }
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
  } catch (const std::exception& e) {
    log_failure(url, e.what());
  } catch (...) {
    log_failure(url, "неизвестная ошибка");
  }
  return std::nullopt;
}

// Splits at dots and dashes and keeps the first three parts, counting a part that is not all
// digits as 0: "1.4-beta.2" gives 1, 4, 0. Null or empty text gives 0, 0, 0.
std::array<std::uint64_t, 3> versions_tuple(const json& value) {
  std::string text = value.is_null() ? "" : value_text(value);
  if (text.empty()) text = "0";
  for (char& c : text) {
    if (c == '-') c = '.';
  }
  std::vector<std::uint64_t> nums;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    std::uint64_t n = 0;
    bool digits = !piece.empty();
    for (char c : piece) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
      // Too many digits for the type: still the largest number, never zero.
      if (ec == std::errc::result_out_of_range) n = std::numeric_limits<std::uint64_t>::max();
      (void)ptr;
    }
    nums.push_back(n);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Three extra zeros make the indexes below valid even for a single part: "3" gives 3, 0, 0.
  nums.resize(nums.size() + 3, 0);
  return {nums[0], nums[1], nums[2]};
}

bool version_is_newer(const json& value) {
  // Arrays compare part by part as numbers, so 1.10.0 is newer than 1.9.5. A fourth part has no
  // effect.
  return versions_tuple(value) > versions_tuple(json(APP_VERSION));
}

}  // namespace korvi::service
