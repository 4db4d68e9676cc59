#include "platform/internet_settings_wininet.h"

#include <cstdint>
#include <limits>

#include "app/constants.h"

namespace korvi::platform {

namespace {

std::string as_text(const std::optional<ProxyItem>& item) {
  if (!item) return {};
  if (item->value.is_string()) return item->value.get<std::string>();
  if (item->value.is_number_integer()) return item->value.dump();
  return {};
}

ProxyItem dword(std::uint32_t v) {
  return {json(v), json(REG_TYPE_DWORD)};
}
ProxyItem sz(const std::string& v) {
  return {json(v), json(REG_TYPE_SZ)};
}

bool is_hex_text(const std::string& s) {
  if (s.size() % 2 != 0) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

const std::vector<std::string>& WininetSettings::wininet_names() {
  static const std::vector<std::string> names = {"ProxyEnable", "ProxyServer", "ProxyOverride",
                                                 "AutoConfigURL", "ProxyAutoDetect"};
  return names;
}

bool WininetSettings::is_enabled(const ProxyValues& values) const {
  auto item = values.item("ProxyEnable");
  return item && item->value.is_number_integer() && item->value.get<std::int64_t>() == 1;
}

bool WininetSettings::mentions_our_ports(const ProxyValues& values) const {
  const std::string server = as_text(values.item("ProxyServer"));
  for (int port : {PROXY_PORT_HTTP, PROXY_PORT_SOCKS}) {
    if (server.find("127.0.0.1:" + std::to_string(port)) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> WininetSettings::http_proxy_url(const ProxyValues& values) const {
  if (!is_enabled(values)) return std::nullopt;
  // "host:port" for every scheme, or "http=host:port;https=host:port;..." per scheme.
  const std::string server = as_text(values.item("ProxyServer"));
  std::string target;
  if (server.find('=') == std::string::npos) {
    target = server;
  } else {
    std::size_t start = 0;
    while (start <= server.size()) {
      std::size_t end = server.find(';', start);
      if (end == std::string::npos) end = server.size();
      const std::string part = server.substr(start, end - start);
      if (part.rfind("http=", 0) == 0) {
        target = part.substr(5);
        break;
      }
      start = end + 1;
    }
  }
  while (!target.empty() && (target.back() == ' ' || target.back() == ';')) target.pop_back();
  while (!target.empty() && target.front() == ' ') target.erase(0, 1);
  if (target.empty()) return std::nullopt;
  if (target.find("://") != std::string::npos) return target;
  return "http://" + target;
}

ProxyValues WininetSettings::ours(const ProxyValues&) const {
  // "ProxyAutoDetect" is not mentioned, so it stays exactly as the user has it.
  const std::string http = "127.0.0.1:" + std::to_string(PROXY_PORT_HTTP);
  ProxyValues rec;
  rec.set("ProxyEnable", dword(1));
  rec.set("ProxyServer", sz("http=" + http + ";https=" + http));
  rec.set("ProxyOverride", sz("localhost;127.0.0.1;<local>"));
  rec.set("AutoConfigURL", std::nullopt);
  return rec;
}

ProxyValues WininetSettings::switched_off(const ProxyValues&) const {
  ProxyValues rec;
  rec.set("ProxyEnable", dword(0));
  rec.set("ProxyServer", std::nullopt);
  rec.set("ProxyOverride", std::nullopt);
  return rec;
}

ProxyValues WininetSettings::without_traces(const ProxyValues&) const {
  ProxyValues rec;
  rec.set("ProxyServer", std::nullopt);
  rec.set("ProxyOverride", std::nullopt);
  return rec;
}

std::optional<std::string> WininetSettings::check_item(const std::string& name, const ProxyItem& item) const {
  if (!item.type.is_number_integer()) return "у значения " + name + " нет целого типа";
  const auto type = item.type.get<std::int64_t>();
  const json& v = item.value;
  bool fits = false;
  switch (type) {
    case REG_TYPE_DWORD:
      fits = v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
             v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
      break;
    case REG_TYPE_QWORD:
      fits = v.is_number_integer() && (v.is_number_unsigned() || v.get<std::int64_t>() >= 0);
      break;
    case REG_TYPE_SZ:
    case REG_TYPE_EXPAND_SZ:
      fits = v.is_string();
      break;
    case REG_TYPE_MULTI_SZ:
      fits = v.is_array();
      for (const auto& s : v) fits = fits && s.is_string();
      break;
    default:
      fits = type >= 0 && type <= std::numeric_limits<std::uint32_t>::max() && v.is_string() &&
             is_hex_text(v.get<std::string>());
      break;
  }
  if (!fits) return "значение " + name + " не подходит к типу " + std::to_string(type);
  return std::nullopt;
}

}  // namespace korvi::platform
