#include "platform/internet_settings_gnome.h"

#include <algorithm>
#include <cstdint>

#include "app/constants.h"

namespace korvi::platform {

namespace {

constexpr const char* LOOPBACK = "127.0.0.1";

ProxyItem text(const std::string& v) {
  return {json(v), json("s")};
}
ProxyItem number(int v) {
  return {json(v), json("i")};
}

void reset_ours(ProxyValues& rec) {
  for (const char* name : {"http.host", "http.port", "https.host", "https.port", "ignore-hosts"}) {
    rec.set(name, std::nullopt);
  }
}

}  // namespace

const std::vector<std::string>& GnomeProxySettings::gnome_names() {
  static const std::vector<std::string> names = {"mode",       "autoconfig-url", "ignore-hosts",
                                                 "http.host",  "http.port",      "https.host",
                                                 "https.port", "socks.host",     "socks.port"};
  return names;
}

std::string GnomeProxySettings::type_of(const std::string& name) {
  if (name == "ignore-hosts") return "as";
  if (name.size() > 5 && name.ends_with(".port")) return "i";
  return "s";
}

bool GnomeProxySettings::is_enabled(const ProxyValues& values) const {
  auto mode = values.item("mode");
  return mode && mode->value == "manual";
}

bool GnomeProxySettings::mentions_our_ports(const ProxyValues& values) const {
  for (const char* scheme : {"http", "https", "socks"}) {
    auto host = values.item(std::string(scheme) + ".host");
    auto port = values.item(std::string(scheme) + ".port");
    // An absent key holds the schema default: an empty host, never one of our ports.
    if (!host || !port || host->value != LOOPBACK || !port->value.is_number_integer()) continue;
    const auto p = port->value.get<std::int64_t>();
    if (p == PROXY_PORT_HTTP || p == PROXY_PORT_SOCKS) return true;
  }
  return false;
}

std::optional<std::string> GnomeProxySettings::http_proxy_url(const ProxyValues& values) const {
  if (!is_enabled(values)) return std::nullopt;
  auto host = values.item("http.host");
  auto port = values.item("http.port");
  if (!host || !port || !host->value.is_string() || !port->value.is_number_integer()) return std::nullopt;
  const std::string h = host->value.get<std::string>();
  const auto p = port->value.get<std::int64_t>();
  if (h.empty() || p <= 0 || p > 65535) return std::nullopt;
  const bool v6 = h.find(':') != std::string::npos && h.front() != '[';
  return "http://" + (v6 ? "[" + h + "]" : h) + ":" + std::to_string(p);
}

ProxyValues GnomeProxySettings::ours(const ProxyValues&) const {
  // socks.* are not mentioned: the SOCKS port is never put into the system settings.
  ProxyValues rec;
  rec.set("mode", text("manual"));
  rec.set("autoconfig-url", std::nullopt);
  rec.set("ignore-hosts", ProxyItem{json::array({"localhost", "127.0.0.0/8", "::1"}), json("as")});
  rec.set("http.host", text(LOOPBACK));
  rec.set("http.port", number(PROXY_PORT_HTTP));
  rec.set("https.host", text(LOOPBACK));
  rec.set("https.port", number(PROXY_PORT_HTTP));
  return rec;
}

ProxyValues GnomeProxySettings::switched_off(const ProxyValues&) const {
  ProxyValues rec;
  rec.set("mode", text("none"));
  reset_ours(rec);
  return rec;
}

ProxyValues GnomeProxySettings::without_traces(const ProxyValues&) const {
  ProxyValues rec;
  reset_ours(rec);
  return rec;
}

std::optional<std::string> GnomeProxySettings::check_item(const std::string& name,
                                                          const ProxyItem& item) const {
  const auto& all = gnome_names();
  if (std::find(all.begin(), all.end(), name) == all.end()) return "неизвестный ключ " + name;
  const std::string type = type_of(name);
  if (item.type != type) return "у ключа " + name + " тип должен быть " + type;
  bool fits = false;
  if (type == "s") {
    fits = item.value.is_string();
    if (fits && name == "mode") {
      const auto m = item.value.get<std::string>();
      fits = m == "none" || m == "manual" || m == "auto";
    }
  } else if (type == "i") {
    fits = item.value.is_number_integer() && item.value.get<std::int64_t>() >= 0 &&
           item.value.get<std::int64_t>() <= 65535;
  } else {
    fits = item.value.is_array();
    for (const auto& s : item.value) fits = fits && s.is_string();
  }
  if (!fits) return "значение ключа " + name + " не подходит к типу " + type;
  return std::nullopt;
}

}  // namespace korvi::platform
