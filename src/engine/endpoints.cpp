#include "engine/endpoints.h"

#include "app/build_settings.h"

namespace korvi::engine {

using app::json;

namespace {

// Cuts at semicolons, trims spaces and tabs and drops empty items: " a ;; b;" gives "a" and "b".
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    auto b = item.find_first_not_of(" \t");
    auto e = item.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    start = end + 1;
  }
  return out;
}

bool dotted_ipv4(const std::string& text) {
  int parts = 0;
  std::size_t i = 0;
  // The <= gives a trailing dot one more pass with an empty part, so "a.b.c.d." is rejected
  // instead of counting as four parts.
  while (i <= text.size()) {
    std::size_t j = text.find('.', i);
    if (j == std::string::npos) j = text.size();
    std::string part = text.substr(i, j - i);
    // At most three characters, so std::stoi below cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    if (std::stoi(part) > 255) return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

std::string strip_slash(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::optional<SocksTarget> parse_socks_target(const std::string& raw) {
  std::string text = raw;
  auto b = text.find_first_not_of(" \t");
  auto e = text.find_last_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  text = text.substr(b, e - b + 1);
  SocksTarget t;
  auto colon = text.find(':');
  t.address = text.substr(0, colon);
  if (!dotted_ipv4(t.address)) return std::nullopt;
  if (colon != std::string::npos) {
    std::string port = text.substr(colon + 1);
    // Five digits at most keep std::stoi in range. A second colon ends up in this text and fails
    // the digit check.
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port)
      if (c < '0' || c > '9') return std::nullopt;
    int p = std::stoi(port);
    if (p < 1 || p > 65535) return std::nullopt;
    t.port = p;
  }
  return t;
}

Endpoints Endpoints::defaults() {
  Endpoints ep;
  ep.ipapi_base = strip_slash(build::IPAPI_BASE);
  ep.probe_urls = split_list(build::PROBE_URLS);
  for (const auto& item : split_list(build::SOCKS_PROBE_TARGETS))
    if (auto t = parse_socks_target(item)) ep.socks_targets.push_back(*t);
  return ep;
}

Endpoints Endpoints::from_settings(const json& settings) {
  Endpoints ep = defaults();
  if (!settings.is_object()) return ep;
  bool own_urls = false;
  if (auto it = settings.find("probe_urls"); it != settings.end() && it->is_array()) {
    std::vector<std::string> urls;
    for (const auto& u : *it)
      if (u.is_string() && !u.get<std::string>().empty()) urls.push_back(u.get<std::string>());
    // Counted after empty and non-string entries are dropped: five entries with one empty pass,
    // three good ones leave the defaults.
    if (urls.size() == 4) {
      ep.probe_urls = urls;
      own_urls = true;
    }
  }
  if (auto it = settings.find("ipapi_base");
      it != settings.end() && it->is_string() && !it->get<std::string>().empty()) {
    ep.ipapi_base = strip_slash(it->get<std::string>());
    if (!own_urls && !ep.probe_urls.empty()) ep.probe_urls[0] = ep.ipapi_own_url();
  }
  if (auto it = settings.find("socks_probe_targets"); it != settings.end() && it->is_array()) {
    std::vector<SocksTarget> targets;
    // An empty list or a single malformed entry keeps the default targets; a list is not used in
    // part.
    bool all_good = !it->empty();
    for (const auto& t : *it) {
      auto parsed = t.is_string() ? parse_socks_target(t.get<std::string>()) : std::nullopt;
      if (!parsed) {
        all_good = false;
        break;
      }
      targets.push_back(*parsed);
    }
    if (all_good) ep.socks_targets = targets;
  }
  return ep;
}

std::string Endpoints::ipapi_own_url() const {
  return ipapi_base + "/json/?lang=ru";
}

}  // namespace korvi::engine
