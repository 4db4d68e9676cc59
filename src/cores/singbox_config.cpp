#include "cores/singbox_config.h"

#include <string>
#include <vector>

#include "app/text.h"
#include "cores/config_parts.h"
#include "cores/node_fields.h"

namespace korvi::cores {

using app::equal_lower, app::json, app::trim_view;
using nodes::ServerNode, nodes::uuid_matches;

namespace {

// The parts that do not depend on the node, written once per layout at the depth they take.
struct SingboxTexts {
  std::string log, dns, inbounds;  // members of the configuration
  std::string direct, block;       // items of "outbounds"
  std::string route;

  explicit SingboxTexts(JsonLayout layout) {
    log = render_json({{"level", "warn"}, {"timestamp", true}}, layout, 1);
    dns = render_json(
        {{"servers",
          json::array(
              {{{"type", "https"}, {"tag", "dns-remote"}, {"server", "1.1.1.1"}, {"detour", "proxy"}}})},
         {"final", "dns-remote"},
         {"strategy", "prefer_ipv4"}},
        layout, 1);
    inbounds = render_json(json::array({{{"type", "tun"},
                                         {"tag", "tun-in"},
                                         {"address", json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"})},
                                         {"mtu", 9000},
                                         {"auto_route", true},
                                         {"strict_route", true},
                                         {"stack", "mixed"}}}),
                           layout, 1);
    direct = render_json({{"type", "direct"}, {"tag", "direct"}}, layout, 2);
    block = render_json({{"type", "block"}, {"tag", "block"}}, layout, 2);
    json local = json::array();
    for (const char* net : LOCAL_NETWORKS) local.push_back(net);
    route = render_json({{"auto_detect_interface", true},
                         {"rules", json::array({{{"action", "sniff"}},
                                                {{"protocol", "dns"}, {"action", "hijack-dns"}},
                                                {{"ip_cidr", std::move(local)}, {"outbound", "direct"}}})},
                         {"final", "proxy"}},
                        layout, 1);
  }
};

// Both layouts are formed at the first call, whichever is asked for. The initialisation of local
// statics is thread-safe, so concurrent first calls need no lock.
const SingboxTexts& texts(JsonLayout layout) {
  static const SingboxTexts pretty(JsonLayout::pretty);
  static const SingboxTexts compact(JsonLayout::compact);
  return layout == JsonLayout::pretty ? pretty : compact;
}

// The plugin names sing-box knows; simple-obfs is the older name of obfs-local.
std::string_view singbox_plugin(std::string_view plugin) {
  if (equal_lower(plugin, "obfs-local") || equal_lower(plugin, "simple-obfs")) return "obfs-local";
  if (equal_lower(plugin, "v2ray-plugin")) return "v2ray-plugin";
  return {};
}

// The checks of the node, in the order whose first failure is reported; text holds a message
// made for this node.
const char* first_problem(const NodeFields& n, std::string& text) {
  if (n.address.empty()) return ERR_NO_ADDRESS;
  if (!n.port) return ERR_BAD_PORT;
  if (n.proto == "hysteria2") return n.password.empty() ? ERR_HYSTERIA2_NO_PASSWORD : nullptr;
  // Transports this core lacks: without them the server would not understand the connection.
  if ((n.network == "tcp" || n.network == "raw") && equal_lower(n.header_type, "http"))
    return ERR_TCP_HTTP_HEADER_TUN_MODE;
  if (n.network == "kcp") return ERR_KCP_TUN_MODE;
  if (n.proto == "shadowsocks" && !n.plugin.empty() && singbox_plugin(n.plugin).empty()) {
    text = plugin_unknown_error(n.plugin);
    return text.c_str();
  }
  if (n.proto == "vmess" || n.proto == "vless") {
    if (!uuid_matches(n.id)) return ERR_SINGBOX_BAD_UUID;
  } else if (n.password.empty()) {
    return n.proto == "trojan" ? ERR_TROJAN_NO_PASSWORD : ERR_SS_NO_PASSWORD;
  }
  return nullptr;
}

// "443,5000-6000" as ["443:443", "5000:6000"]; the core then hops between them and leaves
// server_port aside.
void write_server_ports(JsonText& w, std::string_view ports) {
  std::vector<std::string> ranges;
  for (std::string_view item : split_commas(ports)) {
    const auto dash = item.find('-');
    if (dash == std::string_view::npos) {
      ranges.push_back(std::string(item) + ":" + std::string(item));
    } else {
      ranges.push_back(std::string(trim_view(item.substr(0, dash))) + ":" +
                       std::string(trim_view(item.substr(dash + 1))));
    }
  }
  if (ranges.empty()) return;
  std::vector<std::string_view> views(ranges.begin(), ranges.end());
  w.key("server_ports");
  w.strings(views);
}

void write_hysteria2(JsonText& w, const NodeFields& n) {
  w.member("type", "hysteria2");
  w.member("tag", "proxy");
  w.member("server", n.address);
  w.member("server_port", *n.port);
  write_server_ports(w, n.ports);
  w.member("password", n.password);
  if (!n.obfs_password.empty()) {
    w.key("obfs");
    w.begin_object();
    w.member("type", or_default(n.obfs, "salamander"));
    w.member("password", n.obfs_password);
    w.end_object();
  }
  w.key("tls");
  w.begin_object();
  w.member("enabled", true);
  w.member("insecure", n.insecure);
  w.member("server_name", or_default(n.sni, n.address));
  w.key("alpn");
  if (n.alpn.empty()) {
    w.begin_array();
    w.value("h3");
    w.end_array();
  } else {
    w.strings(split_list(n.alpn));
  }
  w.end_object();
}

// Must be called while a "tls" object is open; the TLS and REALITY branches share it.
void write_utls(JsonText& w, const NodeFields& n) {
  w.key("utls");
  w.begin_object();
  w.member("enabled", true);
  w.member("fingerprint", or_default(n.fp, "chrome"));
  w.end_object();
}

void write_outbound(JsonText& w, const NodeFields& n) {
  w.begin_object();
  if (n.proto == "hysteria2") {
    write_hysteria2(w, n);
    w.end_object();
    return;
  }
  w.member("type", n.proto);
  w.member("tag", "proxy");
  w.member("server", n.address);
  w.member("server_port", *n.port);
  if (n.proto == "vmess") {
    w.member("uuid", n.id);
    w.member("alter_id", n.alter_id);
    w.member("security", or_default(n.cipher, "auto"));
  } else if (n.proto == "trojan") {
    w.member("password", n.password);
  } else if (n.proto == "shadowsocks") {
    w.member("method", or_default(n.method, "aes-256-gcm"));
    w.member("password", n.password);
    if (!n.plugin.empty()) {
      w.member("plugin", singbox_plugin(n.plugin));
      w.member("plugin_opts", n.plugin_opts);
    }
  } else {
    w.member("uuid", n.id);
    w.member("packet_encoding", "xudp");
    std::string_view flow = node_flow(n);
    if (!flow.empty()) w.member("flow", flow);
  }

  const std::string_view server_name = or_default(n.sni, n.host);
  if (n.security == "reality") {
    // Unlike proxy mode, missing REALITY fields are written empty and left to the core.
    w.key("tls");
    w.begin_object();
    w.member("enabled", true);
    w.member("server_name", server_name);
    write_utls(w, n);
    w.key("reality");
    w.begin_object();
    w.member("enabled", true);
    w.member("public_key", n.pbk);
    w.member("short_id", n.sid);
    w.end_object();
    w.end_object();
  } else if (n.security == "tls") {
    w.key("tls");
    w.begin_object();
    w.member("enabled", true);
    write_utls(w, n);
    if (!server_name.empty()) w.member("server_name", server_name);
    if (!n.alpn.empty()) {
      w.key("alpn");
      w.strings(split_list(n.alpn));
    }
    w.end_object();
  }

  const std::string& network = n.network;
  const std::string_view path = or_default(n.path, "/");
  if (network == "ws") {
    w.key("transport");
    w.begin_object();
    w.member("type", "ws");
    w.member("path", path);
    write_host_header(w, n.host);
    w.end_object();
  } else if (network == "grpc") {
    w.key("transport");
    w.begin_object();
    w.member("type", "grpc");
    w.member("service_name", n.service_name);
    w.end_object();
  } else if (network == "httpupgrade") {
    w.key("transport");
    w.begin_object();
    w.member("type", "httpupgrade");
    w.member("path", path);
    if (!n.host.empty()) w.member("host", n.host);
    w.end_object();
  } else if (network == "h2") {
    w.key("transport");
    w.begin_object();
    w.member("type", "http");
    w.member("path", path);
    if (!n.host.empty()) {
      w.key("host");
      w.strings(split_commas(n.host));
    }
    w.end_object();
  }
  w.end_object();
}

}  // namespace

ConfigResult<std::string> build_singbox_config(const ServerNode& node, JsonLayout layout) {
  std::string out;
  if (auto error = append_singbox_config(out, node, layout)) return std::move(*error);
  return out;
}

std::optional<ConfigError> append_singbox_config(std::string& out, const ServerNode& node,
                                                 JsonLayout layout) {
  const NodeFields n(node);
  return append_singbox_config(out, n, layout);
}

std::optional<ConfigError> append_singbox_config(std::string& out, const NodeFields& n, JsonLayout layout) {
  std::string problem_text;
  if (const char* problem = first_problem(n, problem_text)) return ConfigError{problem};

  const SingboxTexts& c = texts(layout);
  out.reserve(out.size() + (layout == JsonLayout::pretty ? 4096 : 2048));
  JsonText w(out, layout);
  w.begin_object();
  w.key("log");
  w.raw(c.log);
  w.key("dns");
  w.raw(c.dns);
  w.key("inbounds");
  w.raw(c.inbounds);
  w.key("outbounds");
  w.begin_array();
  write_outbound(w, n);
  w.raw(c.direct);
  w.raw(c.block);
  w.end_array();
  w.key("route");
  w.raw(c.route);
  w.end_object();
  return std::nullopt;
}

}  // namespace korvi::cores
