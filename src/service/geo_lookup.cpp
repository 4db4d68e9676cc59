#include "service/geo_lookup.h"

#include <algorithm>

#include "app/build_settings.h"
#include "app/constants.h"
#include "app/json_read.h"
#include "app/text.h"
#include "nodes/percent.h"
#include "nodes/server_node.h"
#include "service/cloud_client.h"
#include "service/http_client.h"

namespace korvi::service {

using app::HTTP_PROXY_URL, app::UiQueue, app::json, app::parse_json_or_discarded, app::trim_ws,
    app::utf8_append;
using nodes::AppState, nodes::ServerNode, nodes::_server_key, nodes::field, nodes::percent_encode;

namespace {

constexpr std::size_t IPAPI_MAX_BODY = 64 * 1024;

// A host as one path segment: an address or name from a node must not reach another path.
std::string path_segment(const std::string& host) {
  return percent_encode(host, ":");
}

http::Response ipapi_exchange(const std::string& url, double timeout,
                              const std::optional<std::string>& proxy) {
  const http::Request req = http::get_request(url, timeout, IPAPI_MAX_BODY, {{"User-Agent", "Mozilla/5.0"}});
  return proxy ? http::_proxied_opener(req, *proxy) : http::_direct_opener(req);
}

std::optional<json> ipapi_answer(const http::Response& resp) {
  if (!resp.transport_ok || resp.truncated || resp.status < 200 || resp.status > 299) return std::nullopt;
  json parsed = parse_json_or_discarded(resp.body);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<json> ipapi_get(const std::string& url, double timeout,
                              const std::optional<std::string>& proxy) {
  return ipapi_answer(ipapi_exchange(url, timeout, proxy));
}

// A header's whole number of seconds or requests; nothing when it is not one.
std::optional<long> header_number(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string text = trim_ws(*value);
  if (text.empty() || text.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The service's window is a minute; without a reset time that is how long to hold off.
constexpr long IPAPI_DEFAULT_WAIT_S = 60;
// A refused request (429) is tried again after the wait, this many times in all.
constexpr int IPAPI_ATTEMPTS = 3;

// Null counts as missing and gives the fallback, but an empty text is returned as it is.
std::string text_or(const json& answer, const char* key, const std::string& fallback) {
  auto it = answer.find(key);
  if (it == answer.end() || it->is_null()) return fallback;
  return value_text(*it);
}

}  // namespace

std::string country_flag(const std::string& country_code) {
  if (country_code.size() != 2) return "🌍";
  std::string out;
  for (char c : country_code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return "🌍";
    // Shifts a capital letter to its Unicode regional indicator; two in a row are drawn as a flag.
    // For "de", D is 68 + 127397 = 127465 (U+1F1E9) and E is 127466 (U+1F1EA).
    utf8_append(out, static_cast<char32_t>(c) + 127397);
  }
  return out;
}

std::string ipapi_base_url(const json& settings) {
  std::string base;
  if (settings.is_object() && settings.contains("ipapi_base"))
    base = trim_ws(value_text(settings["ipapi_base"]));
  if (base.empty()) base = korvi::build::IPAPI_BASE;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

GeoLookup::GeoLookup(AppState& state, UiQueue& ui, GeoDisplay& display, Config config)
    : state_(state), display_(display), config_(std::move(config)), gate_(std::make_shared<WorkerGate>(ui)) {
  if (config_.local_proxy_url.empty()) config_.local_proxy_url = HTTP_PROXY_URL;
}

GeoLookup::~GeoLookup() {
  gate_->close();
  stopping_ = true;
  stop_.set();
  if (nodes_thread_.joinable()) nodes_thread_.join();
}

void GeoLookup::start_fetch_all_geoip() {
  // A finished thread stays joinable until it is joined, so the walk starts once per object. If
  // creating the thread fails, nothing is joinable and a later call may try again.
  if (nodes_thread_.joinable()) return;
  try {
    nodes_thread_ = std::thread([this] {
      // An exception leaving a thread function would terminate the program, so it ends here.
      try {
        _fetch_all_geoip();
      } catch (...) {
      }
    });
  } catch (const std::exception&) {
  }
}

void GeoLookup::_fetch_all_geoip() {
  std::vector<ServerNode> nodes = state_.servers_copy();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (closing()) return;
    if (!field(nodes[i], "country").empty() || field(nodes[i], "ip").empty()) continue;
    _fetch_single_geoip(i);
  }
}

bool GeoLookup::closing() const {
  return stopping_ || state_._app_closing.is_set();
}

bool GeoLookup::wait_for_turn() {
  using Clock = std::chrono::steady_clock;
  while (!closing()) {
    const auto left = next_request_ - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    // In slices, so that the program's closing is seen as soon as the destructor's.
    stop_.wait_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
  }
  return false;
}

void GeoLookup::note_rate(long status, const std::optional<std::string>& left,
                          const std::optional<std::string>& ttl) {
  const auto remaining = header_number(left);
  if (status != 429 && (!remaining || *remaining > 0)) return;
  const long wait_s = header_number(ttl).value_or(IPAPI_DEFAULT_WAIT_S);
  next_request_ = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
}

std::optional<GeoLookup::Answer> GeoLookup::answer_for(const std::string& base, const std::string& ip) {
  {
    std::lock_guard lock(answers_mutex_);
    if (auto it = answers_.find(ip); it != answers_.end()) return it->second;
  }
  for (int attempt = 0; attempt < IPAPI_ATTEMPTS; ++attempt) {
    if (!wait_for_turn()) return std::nullopt;
    std::optional<std::string> proxy = config_.system_proxy ? config_.system_proxy() : std::nullopt;
    const http::Response resp = ipapi_exchange(base + "/json/" + path_segment(ip) + "?lang=ru", 6.0, proxy);
    note_rate(resp.transport_ok ? resp.status : 0, http::header_value(resp, "X-Rl"),
              http::header_value(resp, "X-Ttl"));
    if (resp.transport_ok && resp.status == 429) continue;
    auto parsed = ipapi_answer(resp);
    if (!parsed) return std::nullopt;  // no answer: the next start asks again
    Answer answer;
    if (text_or(*parsed, "status", "") == "success") {
      answer.found = true;
      answer.country = text_or(*parsed, "country", "");
      answer.flag = country_flag(text_or(*parsed, "countryCode", ""));
    }
    std::lock_guard lock(answers_mutex_);
    answers_[ip] = answer;
    return answer;
  }
  return std::nullopt;
}

bool GeoLookup::_fetch_single_geoip(std::size_t index) {
  std::string ip, key, base;
  {
    std::lock_guard lock(state_._state_lock);
    if (index >= state_.servers.size()) return false;
    const ServerNode& node = state_.servers[index];
    ip = trim_ws(field(node, "ip"));
    key = _server_key(node);
    base = ipapi_base_url(state_._raw_settings);
  }
  if (ip.empty()) return false;
  try {
    auto answer = answer_for(base, ip);
    if (!answer || !answer->found) return false;
    {
      std::lock_guard lock(state_._state_lock);
      // The list may have changed while we waited: write only into the node we asked about.
      if (index >= state_.servers.size() || _server_key(state_.servers[index]) != key) return false;
      ServerNode& node = state_.servers[index];
      node.set("country", answer->country);
      node.set("flag", answer->flag);
      if (config_.save_servers) config_.save_servers();
    }
    WorkerGate::post(gate_, [this] { _after_geoip_update(); });
    return true;
  } catch (...) {
    return false;
  }
}

void GeoLookup::_after_geoip_update() {
  display_._refresh_active_server_info();
  display_._render_visible_server_list();
}

std::pair<std::string, std::string> GeoLookup::_worker_get_my_ip(bool connected, bool through_local_proxy,
                                                                 const std::string& ipapi_base,
                                                                 const std::string& local_proxy_url) {
  try {
    std::optional<std::string> proxy;
    // A connection that does not use the local proxy is queried directly, like no connection at
    // all.
    if (connected && through_local_proxy) proxy = local_proxy_url;
    auto answer = ipapi_get(ipapi_base + "/json/?lang=ru", 8.0, proxy);
    if (answer && text_or(*answer, "status", "") == "success") {
      return {text_or(*answer, "query", "0.0.0.0"), text_or(*answer, "country", "Неизвестно")};
    }
  } catch (...) {
  }
  // On failure the pair carries display texts instead of an address and country, chosen by the
  // connected flag alone.
  if (connected) return {"Ошибка прокси", "Сервер недоступен"};
  return {"Ошибка сети", "Нет интернета"};
}

void GeoLookup::_update_my_real_ip_async() {
  auto gate = gate_;
  // Posted before the worker starts, so the placeholder is queued ahead of the result that
  // replaces it.
  WorkerGate::post(gate, [this] { _ui_set_my_ip("Определяем...", "Загрузка..."); });
  bool connected = state_.is_connected.load();
  // The setting is only the starting guess, and it stands when neither core is running.
  bool proxy_mode = state_.vpn_mode_now() == "proxy";
  {
    // The live session's mode is the core that runs: the setting may have changed since.
    std::lock_guard lock(state_.process_mutex);
    if (state_.xray_process)
      proxy_mode = true;
    else if (state_.singbox_process)
      proxy_mode = false;
  }
  std::string base;
  {
    std::lock_guard lock(state_._state_lock);
    base = ipapi_base_url(state_._raw_settings);
  }
  // The worker gets copies of the mode, base URL and proxy URL, so later changes to the settings
  // do not affect a lookup under way.
  std::string proxy_url = config_.local_proxy_url;
  start_detached(in_flight_, [gate, connected, proxy_mode, base, proxy_url, this] {
    auto found = _worker_get_my_ip(connected, proxy_mode, base, proxy_url);
    WorkerGate::post(gate, [this, ip = std::move(found.first), country = std::move(found.second)] {
      _ui_set_my_ip(ip, country);
    });
  });
}

void GeoLookup::_ui_set_my_ip(const std::string& ip, const std::string& country) {
  display_._ui_set_my_ip(ip, country);
}

}  // namespace korvi::service
