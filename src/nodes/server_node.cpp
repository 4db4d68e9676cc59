#include "nodes/server_node.h"

#include <cmath>
#include <sstream>

#include "app/text.h"

namespace korvi {

std::string _clean(const json& value) {
  if (value.is_null()) return "";
  if (value.is_boolean()) return value.get<bool>() ? "True" : "";
  if (value.is_number_integer() || value.is_number_unsigned()) {
    if (value == 0) return "";
    return value.dump();
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (d == 0.0) return "";
    return value.dump();
  }
  if (value.is_string()) return trim_ws(value.get_ref<const std::string&>());
  return trim_ws(value.dump());
}

std::string field(const ServerNode& node, const char* key) {
  if (!node.is_object()) return "";
  auto it = node.find(key);
  if (it == node.end()) return "";
  return _clean(*it);
}

bool uuid_matches(std::string_view text) {
  static const int groups[] = {8, 4, 4, 4, 12};
  if (text.size() != 36) return false;
  std::size_t pos = 0;
  for (int g = 0; g < 5; ++g) {
    if (g > 0) {
      if (text[pos] != '-') return false;
      ++pos;
    }
    for (int i = 0; i < groups[g]; ++i, ++pos) {
      char c = text[pos];
      bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!hex) return false;
    }
  }
  return pos == 36;
}

std::string node_proto(const ServerNode& node) {
  std::string p = to_lower_unicode(field(node, "proto"));
  if (p == "vmess" || p == "trojan" || p == "shadowsocks" || p == "hysteria2") return p;
  return "vless";
}

std::string port_text(const ServerNode& node) {
  if (!node.is_object()) return "443";
  auto it = node.find("port");
  if (it == node.end()) return "443";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  }
  return it->dump();
}

int node_port(const ServerNode& node) {
  std::string p = field(node, "port");
  if (p.empty()) return 443;
  try {
    std::size_t used = 0;
    long v = std::stol(p, &used);
    if (used != p.size() || v <= 0 || v > 65535) return 443;
    return static_cast<int>(v);
  } catch (...) {
    return 443;
  }
}

std::string _server_key(const ServerNode& node) {
  return field(node, "ip") + ":" + port_text(node) + ":" + node_proto(node);
}

std::string display_name(const ServerNode& node, const std::string& fallback) {
  std::string c = field(node, "country");
  if (!c.empty()) return c;
  std::string n = field(node, "name");
  if (!n.empty()) return n;
  return fallback;
}

bool truthy(const json& value) {
  if (value.is_null()) return false;
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value != 0;
  if (value.is_string()) return !value.get_ref<const std::string&>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

}  // namespace korvi
