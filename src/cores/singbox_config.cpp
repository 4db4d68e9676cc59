#include "cores/singbox_config.h"

#include "app/text.h"
#include "cores/node_fields.h"
#include "nodes/node_fields.h"

namespace korvi {

using namespace cores;

namespace {

json path_or_root(const ServerNode& node) {
  std::string p = field(node, "path");
  return p.empty() ? json("/") : json(p);
}

ConfigResult<json> hysteria2_outbound(const ServerNode& node, const std::string& address, int port) {
  std::string password = node_password(node);
  if (password.empty()) return ConfigError{ERR_HYSTERIA2_NO_PASSWORD};
  json out = {{"type", "hysteria2"},
              {"tag", "proxy"},
              {"server", address},
              {"server_port", port},
              {"password", password}};
  std::string obfs_password = field(node, "obfs_password");
  if (!obfs_password.empty()) {
    std::string obfs = field(node, "obfs");
    append_field(out, "obfs", {{"type", obfs.empty() ? "salamander" : obfs}, {"password", obfs_password}});
  }
  std::string sni = field(node, "sni");
  std::string alpn = field(node, "alpn");
  json tls = {{"enabled", true},
              {"insecure", node_flag(node, "insecure")},
              {"server_name", sni.empty() ? address : sni}};
  tls["alpn"] = alpn.empty() ? json::array({"h3"}) : json(split_list(alpn));
  append_field(out, "tls", std::move(tls));
  return out;
}

// The parts that do not depend on the node, built once: copying a finished tree costs a fraction
// of building it from nested initializer lists.
struct SingboxConstants {
  json log = {{"level", "warn"}, {"timestamp", true}};
  json dns = {
      {"servers",
       json::array({{{"type", "https"}, {"tag", "dns-remote"}, {"server", "1.1.1.1"}, {"detour", "proxy"}}})},
      {"final", "dns-remote"},
      {"strategy", "prefer_ipv4"}};
  json inbounds = json::array({{{"type", "tun"},
                                {"tag", "tun-in"},
                                {"address", json::array({"172.19.0.1/30", "fdfe:dcba:9876::1/126"})},
                                {"mtu", 9000},
                                {"auto_route", true},
                                {"strict_route", true},
                                {"stack", "mixed"}}});
  json direct = {{"type", "direct"}, {"tag", "direct"}};
  json block = {{"type", "block"}, {"tag", "block"}};
  json route;

  SingboxConstants() {
    json local = json::array();
    for (const char* net : LOCAL_NETWORKS) local.push_back(net);
    route = {{"auto_detect_interface", true},
             {"rules", json::array({{{"action", "sniff"}},
                                    {{"protocol", "dns"}, {"action", "hijack-dns"}},
                                    {{"ip_cidr", std::move(local)}, {"outbound", "direct"}}})},
             {"final", "proxy"}};
  }
};

const SingboxConstants& constants() {
  static const SingboxConstants c;
  return c;
}

}  // namespace

ConfigResult<json> build_singbox_outbound(const ServerNode& node) {
  const std::string address = node_address(node);
  if (address.empty()) return ConfigError{ERR_NO_ADDRESS};
  const auto port = node_config_port(node);
  if (!port) return ConfigError{ERR_BAD_PORT};

  const std::string proto = node_proto(node);
  const std::string network = node_network(node);
  if (proto == "hysteria2") return hysteria2_outbound(node, address, *port);

  json out = new_node(10);
  append_field(out, "type", proto);
  append_field(out, "tag", "proxy");
  append_field(out, "server", address);
  append_field(out, "server_port", *port);
  if (proto == "vmess") {
    const std::string id = field(node, "id");
    if (!uuid_matches(id)) return ConfigError{ERR_SINGBOX_BAD_UUID};
    long long alter_id = node_whole_number(node, "alterId").value_or(0);
    append_field(out, "uuid", id);
    append_field(out, "alter_id", alter_id < 0 ? 0 : alter_id);
    std::string cipher = field(node, "cipher");
    append_field(out, "security", cipher.empty() ? "auto" : cipher);
  } else if (proto == "trojan") {
    std::string password = node_password(node);
    if (password.empty()) return ConfigError{ERR_TROJAN_NO_PASSWORD};
    append_field(out, "password", password);
  } else if (proto == "shadowsocks") {
    std::string password = node_password(node);
    if (password.empty()) return ConfigError{ERR_SS_NO_PASSWORD};
    std::string method = field(node, "method");
    append_field(out, "method", method.empty() ? "aes-256-gcm" : method);
    append_field(out, "password", password);
  } else {
    const std::string id = field(node, "id");
    if (!uuid_matches(id)) return ConfigError{ERR_SINGBOX_BAD_UUID};
    append_field(out, "uuid", id);
    append_field(out, "packet_encoding", "xudp");
    std::string flow = node_flow(node, network);
    if (!flow.empty()) out["flow"] = flow;
  }

  const std::string security = node_security(node);
  std::string server_name = field(node, "sni");
  if (server_name.empty()) server_name = field(node, "host");
  std::string fp = field(node, "fp");
  if (fp.empty()) fp = "chrome";
  json utls = {{"enabled", true}, {"fingerprint", fp}};
  if (security == "reality") {
    // Unlike proxy mode, missing REALITY fields are written empty and left to the core.
    append_field(
        out, "tls",
        {{"enabled", true},
         {"server_name", server_name},
         {"utls", utls},
         {"reality",
          {{"enabled", true}, {"public_key", field(node, "pbk")}, {"short_id", field(node, "sid")}}}});
  } else if (security == "tls") {
    json tls = {{"enabled", true}, {"utls", utls}};
    if (!server_name.empty()) tls["server_name"] = server_name;
    std::string alpn = field(node, "alpn");
    if (!alpn.empty()) tls["alpn"] = split_list(alpn);
    append_field(out, "tls", std::move(tls));
  }

  const std::string host = field(node, "host");
  if (network == "ws") {
    json t = {{"type", "ws"}, {"path", path_or_root(node)}};
    if (!host.empty()) t["headers"] = {{"Host", host}};
    append_field(out, "transport", std::move(t));
  } else if (network == "grpc") {
    append_field(out, "transport", {{"type", "grpc"}, {"service_name", field(node, "serviceName")}});
  } else if (network == "httpupgrade") {
    json t = {{"type", "httpupgrade"}, {"path", path_or_root(node)}};
    if (!host.empty()) t["host"] = host;
    append_field(out, "transport", std::move(t));
  } else if (network == "h2") {
    json t = {{"type", "http"}, {"path", path_or_root(node)}};
    if (!host.empty()) t["host"] = split_commas(host);
    append_field(out, "transport", std::move(t));
  }
  return out;
}

ConfigResult<json> build_singbox_config(const ServerNode& node) {
  auto outbound = build_singbox_outbound(node);
  if (!outbound) return outbound;

  const SingboxConstants& c = constants();
  json config = new_node(5);
  append_field(config, "log", c.log);
  append_field(config, "dns", c.dns);
  append_field(config, "inbounds", c.inbounds);
  json outbounds = json::array();
  auto& list = outbounds.get_ref<json::array_t&>();
  list.reserve(3);
  list.push_back(std::move(outbound).value());
  list.push_back(c.direct);
  list.push_back(c.block);
  append_field(config, "outbounds", std::move(outbounds));
  append_field(config, "route", c.route);
  return config;
}

}  // namespace korvi
