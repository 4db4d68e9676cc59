#include "cores/xray_config.h"

#include "app/constants.h"
#include "app/environment.h"
#include "app/text.h"
#include "cores/node_fields.h"
#include "nodes/node_fields.h"

namespace korvi {

using namespace cores;

namespace {

json list_of(json item) {
  json list = json::array();
  list.get_ref<json::array_t&>().push_back(std::move(item));
  return list;
}

json one_server(json server) {
  json settings = new_node(1);
  append_field(settings, "servers", list_of(std::move(server)));
  return settings;
}

json path_or_root(const ServerNode& node) {
  std::string p = field(node, "path");
  return p.empty() ? json("/") : json(p);
}

json inbound_sniffing() {
  return json{{"enabled", true}, {"destOverride", json::array({"http", "tls"})}, {"routeOnly", false}};
}

json build_rules(bool dns_leak, bool kill_switch, bool turbo) {
  json rules = json::array();
  rules.push_back({{"type", "field"}, {"outboundTag", "direct"}, {"domain", json::array({"localhost"})}});
  if (turbo) {
    rules.push_back({{"type", "field"},
                     {"outboundTag", "direct"},
                     {"ip", json::array({"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                                         "169.254.0.0/16", "::1/128", "fc00::/7", "fe80::/10"})}});
  }
  if (dns_leak) {
    rules.push_back({{"type", "field"}, {"port", "53"}, {"network", "tcp,udp"}, {"outboundTag", "direct"}});
  }
  if (kill_switch) {
    rules.push_back({{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", "proxy"}});
  }
  return rules;
}

// The parts that do not depend on the node, built once: copying a finished tree costs a fraction
// of building it from nested initializer lists.
struct XrayConstants {
  json inbounds;
  json direct;
  json block;
  json rules[8];  // by dns_leak, kill_switch, turbo
  json dns;

  XrayConstants() {
    inbounds = json::array({
        {{"tag", "http-in"},
         {"listen", "127.0.0.1"},
         {"port", PROXY_PORT_HTTP},
         {"protocol", "http"},
         {"settings", {{"allowTransparent", false}, {"userLevel", 0}}},
         {"sniffing", inbound_sniffing()}},
        {{"tag", "socks-in"},
         {"listen", "127.0.0.1"},
         {"port", PROXY_PORT_SOCKS},
         {"protocol", "socks"},
         {"settings", {{"auth", "noauth"}, {"udp", true}, {"userLevel", 0}}},
         {"sniffing", inbound_sniffing()}},
    });
    direct = {{"tag", "direct"}, {"protocol", "freedom"}, {"settings", {{"domainStrategy", "AsIs"}}}};
    block = {{"tag", "block"}, {"protocol", "blackhole"}, {"settings", {{"response", {{"type", "http"}}}}}};
    for (int i = 0; i < 8; ++i) rules[i] = build_rules((i & 4) != 0, (i & 2) != 0, (i & 1) != 0);
    dns = {{"servers", json::array({"localhost"})}};
  }

  const json& rules_for(bool dns_leak, bool kill_switch, bool turbo) const {
    return rules[(dns_leak ? 4 : 0) | (kill_switch ? 2 : 0) | (turbo ? 1 : 0)];
  }
};

// The core's log path, formed again only when the data directory changes.
const std::string& xray_log_path() {
  thread_local unsigned generation = 0;
  thread_local bool known = false;
  thread_local std::string path;
  const unsigned now = data_dir_generation();
  if (!known || generation != now) {
    path = data_file(XRAY_LOG_FILE).string();
    generation = now;
    known = true;
  }
  return path;
}

const XrayConstants& constants() {
  static const XrayConstants c;
  return c;
}

}  // namespace

ConfigResult<json> build_stream_settings(const ServerNode& node) {
  const std::string network = node_network(node);
  std::string fp = field(node, "fp");
  if (fp.empty()) fp = "chrome";
  const std::string security = node_security(node);

  json stream = new_node(4);
  append_field(stream, "network", network);
  append_field(stream, "security", security);
  const std::string host = field(node, "host");

  if (network == "ws") {
    json ws = new_node(2);
    append_field(ws, "path", path_or_root(node));
    if (!host.empty()) {
      json headers = new_node(1);
      append_field(headers, "Host", host);
      append_field(ws, "headers", std::move(headers));
    }
    append_field(stream, "wsSettings", std::move(ws));
  } else if (network == "grpc") {
    json grpc = new_node(2);
    append_field(grpc, "serviceName", field(node, "serviceName"));
    if (node_flag(node, "multiMode")) append_field(grpc, "multiMode", true);
    append_field(stream, "grpcSettings", std::move(grpc));
  } else if (network == "httpupgrade") {
    json hu = new_node(2);
    append_field(hu, "path", path_or_root(node));
    if (!host.empty()) append_field(hu, "host", host);
    append_field(stream, "httpupgradeSettings", std::move(hu));
  } else if (network == "xhttp") {
    std::string mode = field(node, "mode");
    json xh = new_node(3);
    append_field(xh, "path", path_or_root(node));
    append_field(xh, "mode", mode.empty() ? std::string("auto") : mode);
    if (!host.empty()) append_field(xh, "host", host);
    append_field(stream, "xhttpSettings", std::move(xh));
  } else if (network == "h2") {
    json h2 = new_node(2);
    append_field(h2, "path", path_or_root(node));
    if (!host.empty()) append_field(h2, "host", split_commas(host));
    append_field(stream, "httpSettings", std::move(h2));
  }

  std::string server_name = field(node, "sni");
  if (server_name.empty()) server_name = host;

  if (security == "reality") {
    const std::string pbk = field(node, "pbk");
    if (server_name.empty()) return ConfigError{ERR_REALITY_NO_SERVER_NAME};
    if (pbk.empty()) return ConfigError{ERR_REALITY_NO_PUBLIC_KEY};
    json reality = new_node(6);
    append_field(reality, "show", false);
    append_field(reality, "serverName", server_name);
    append_field(reality, "fingerprint", fp);
    append_field(reality, "publicKey", pbk);
    std::string sid = field(node, "sid");
    if (!sid.empty()) append_field(reality, "shortId", sid);
    std::string spider = field(node, "spiderX");
    if (!spider.empty()) append_field(reality, "spiderX", spider);
    append_field(stream, "realitySettings", std::move(reality));
  } else if (security == "tls") {
    json tls = new_node(4);
    if (!server_name.empty()) append_field(tls, "serverName", server_name);
    append_field(tls, "fingerprint", fp);
    append_field(tls, "allowInsecure", node_flag(node, "allowInsecure"));
    std::string alpn = field(node, "alpn");
    if (!alpn.empty()) append_field(tls, "alpn", split_list(alpn));
    append_field(stream, "tlsSettings", std::move(tls));
  }
  return stream;
}

ConfigResult<json> build_vless_user(const ServerNode& node, const std::string& network) {
  const std::string id = field(node, "id");
  if (!uuid_matches(id)) return ConfigError{ERR_XRAY_BAD_UUID};
  json user = new_node(3);
  append_field(user, "id", id);
  append_field(user, "encryption", "none");
  std::string flow = node_flow(node, network);
  if (!flow.empty()) append_field(user, "flow", flow);
  return user;
}

ConfigResult<json> build_vmess_user(const ServerNode& node) {
  const std::string id = field(node, "id");
  if (!uuid_matches(id)) return ConfigError{ERR_XRAY_BAD_UUID};
  long long alter_id = node_whole_number(node, "alterId").value_or(0);
  if (alter_id < 0) alter_id = 0;
  std::string cipher = to_lower_unicode(field(node, "cipher"));
  if (cipher.empty() || cipher == "none") cipher = "auto";
  json user = new_node(3);
  append_field(user, "id", id);
  append_field(user, "alterId", alter_id);
  append_field(user, "security", cipher);
  return user;
}

ConfigResult<json> build_trojan_settings(const ServerNode& node, const std::string& address, int port) {
  std::string password = node_password(node);
  if (password.empty()) return ConfigError{ERR_TROJAN_NO_PASSWORD};
  json server = new_node(3);
  append_field(server, "address", address);
  append_field(server, "port", port);
  append_field(server, "password", password);
  return one_server(std::move(server));
}

ConfigResult<json> build_ss_settings(const ServerNode& node, const std::string& address, int port) {
  std::string password = node_password(node);
  if (password.empty()) return ConfigError{ERR_SS_NO_PASSWORD};
  std::string method = field(node, "method");
  if (method.empty()) method = "aes-256-gcm";
  json server = new_node(4);
  append_field(server, "address", address);
  append_field(server, "port", port);
  append_field(server, "password", password);
  append_field(server, "method", method);
  return one_server(std::move(server));
}

ConfigResult<json> build_xray_config(const ServerNode& node, bool dns_leak, bool kill_switch, bool turbo) {
  const std::string address = node_address(node);
  if (address.empty()) return ConfigError{ERR_NO_ADDRESS};
  const auto port = node_config_port(node);
  if (!port) return ConfigError{ERR_BAD_PORT};

  const std::string proto = node_proto(node);
  if (proto == "hysteria2") return ConfigError{ERR_HYSTERIA2_PROXY_MODE};

  auto stream = build_stream_settings(node);
  if (!stream) return stream;
  const std::string network = (*stream)["network"].get<std::string>();
  const std::string security = (*stream)["security"].get<std::string>();

  json outbound = new_node(4);
  append_field(outbound, "tag", "proxy");
  auto vnext = [&](json user) {
    json server = new_node(3);
    append_field(server, "address", address);
    append_field(server, "port", *port);
    append_field(server, "users", list_of(std::move(user)));
    json settings = new_node(1);
    append_field(settings, "vnext", list_of(std::move(server)));
    return settings;
  };
  if (proto == "vmess") {
    auto user = build_vmess_user(node);
    if (!user) return user;
    append_field(outbound, "protocol", "vmess");
    append_field(outbound, "settings", vnext(std::move(user).value()));
    append_field(outbound, "streamSettings", std::move(stream).value());
  } else if (proto == "trojan") {
    auto settings = build_trojan_settings(node, address, *port);
    if (!settings) return settings;
    append_field(outbound, "protocol", "trojan");
    append_field(outbound, "settings", std::move(settings).value());
    append_field(outbound, "streamSettings", std::move(stream).value());
  } else if (proto == "shadowsocks") {
    auto settings = build_ss_settings(node, address, *port);
    if (!settings) return settings;
    append_field(outbound, "protocol", "shadowsocks");
    append_field(outbound, "settings", std::move(settings).value());
    // Plain Shadowsocks needs no stream layer; a transport or TLS does.
    if (security == "tls" || security == "reality" || (network != "tcp" && network != "raw")) {
      append_field(outbound, "streamSettings", std::move(stream).value());
    }
  } else {
    auto user = build_vless_user(node, network);
    if (!user) return user;
    append_field(outbound, "protocol", "vless");
    append_field(outbound, "settings", vnext(std::move(user).value()));
    append_field(outbound, "streamSettings", std::move(stream).value());
  }

  const XrayConstants& c = constants();
  json config = json::object();
  config.get_ref<json::object_t&>().reserve(5);
  json log = json::object();
  append_field(log, "loglevel", "warning");
  append_field(log, "access", "none");
  append_field(log, "error", xray_log_path());
  append_field(config, "log", std::move(log));
  append_field(config, "inbounds", c.inbounds);
  json outbounds = json::array();
  auto& list = outbounds.get_ref<json::array_t&>();
  list.reserve(3);
  list.push_back(std::move(outbound));
  list.push_back(c.direct);
  list.push_back(c.block);
  append_field(config, "outbounds", std::move(outbounds));
  json routing = json::object();
  append_field(routing, "domainStrategy", "AsIs");
  append_field(routing, "rules", c.rules_for(dns_leak, kill_switch, turbo));
  append_field(config, "routing", std::move(routing));
  if (!dns_leak) append_field(config, "dns", c.dns);
  return config;
}

}  // namespace korvi
