#include "cores/xray_config.h"

#include "app/constants.h"
#include "app/environment.h"
#include "app/text.h"
#include "cores/node_fields.h"

namespace korvi {

using namespace cores;

namespace {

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

}  // namespace

ConfigResult<json> build_stream_settings(const ServerNode& node) {
  const std::string network = node_network(node);
  std::string fp = field(node, "fp");
  if (fp.empty()) fp = "chrome";
  const std::string security = node_security(node);

  json stream = {{"network", network}, {"security", security}};
  const std::string host = field(node, "host");

  if (network == "ws") {
    json ws = {{"path", path_or_root(node)}};
    if (!host.empty()) ws["headers"] = {{"Host", host}};
    stream["wsSettings"] = std::move(ws);
  } else if (network == "grpc") {
    json grpc = {{"serviceName", field(node, "serviceName")}};
    if (node_flag(node, "multiMode")) grpc["multiMode"] = true;
    stream["grpcSettings"] = std::move(grpc);
  } else if (network == "httpupgrade") {
    json hu = {{"path", path_or_root(node)}};
    if (!host.empty()) hu["host"] = host;
    stream["httpupgradeSettings"] = std::move(hu);
  } else if (network == "xhttp") {
    std::string mode = field(node, "mode");
    json xh = {{"path", path_or_root(node)}, {"mode", mode.empty() ? "auto" : mode}};
    if (!host.empty()) xh["host"] = host;
    stream["xhttpSettings"] = std::move(xh);
  } else if (network == "h2") {
    json h2 = {{"path", path_or_root(node)}};
    if (!host.empty()) h2["host"] = split_commas(host);
    stream["httpSettings"] = std::move(h2);
  }

  std::string server_name = field(node, "sni");
  if (server_name.empty()) server_name = host;

  if (security == "reality") {
    const std::string pbk = field(node, "pbk");
    if (server_name.empty()) return ConfigError{ERR_REALITY_NO_SERVER_NAME};
    if (pbk.empty()) return ConfigError{ERR_REALITY_NO_PUBLIC_KEY};
    json reality = {{"show", false}, {"serverName", server_name}, {"fingerprint", fp}, {"publicKey", pbk}};
    std::string sid = field(node, "sid");
    if (!sid.empty()) reality["shortId"] = sid;
    std::string spider = field(node, "spiderX");
    if (!spider.empty()) reality["spiderX"] = spider;
    stream["realitySettings"] = std::move(reality);
  } else if (security == "tls") {
    json tls = json::object();
    if (!server_name.empty()) tls["serverName"] = server_name;
    tls["fingerprint"] = fp;
    tls["allowInsecure"] = node_flag(node, "allowInsecure");
    std::string alpn = field(node, "alpn");
    if (!alpn.empty()) tls["alpn"] = split_list(alpn);
    stream["tlsSettings"] = std::move(tls);
  }
  return stream;
}

ConfigResult<json> build_vless_user(const ServerNode& node, const std::string& network) {
  const std::string id = field(node, "id");
  if (!uuid_matches(id)) return ConfigError{ERR_XRAY_BAD_UUID};
  json user = {{"id", id}, {"encryption", "none"}};
  std::string flow = node_flow(node, network);
  if (!flow.empty()) user["flow"] = flow;
  return user;
}

ConfigResult<json> build_vmess_user(const ServerNode& node) {
  const std::string id = field(node, "id");
  if (!uuid_matches(id)) return ConfigError{ERR_XRAY_BAD_UUID};
  long long alter_id = node_whole_number(node, "alterId").value_or(0);
  if (alter_id < 0) alter_id = 0;
  std::string cipher = to_lower_unicode(field(node, "cipher"));
  if (cipher.empty() || cipher == "none") cipher = "auto";
  return json{{"id", id}, {"alterId", alter_id}, {"security", cipher}};
}

ConfigResult<json> build_trojan_settings(const ServerNode& node, const std::string& address, int port) {
  std::string password = node_password(node);
  if (password.empty()) return ConfigError{ERR_TROJAN_NO_PASSWORD};
  json server = {{"address", address}, {"port", port}, {"password", password}};
  return json{{"servers", json::array({std::move(server)})}};
}

ConfigResult<json> build_ss_settings(const ServerNode& node, const std::string& address, int port) {
  std::string password = node_password(node);
  if (password.empty()) return ConfigError{ERR_SS_NO_PASSWORD};
  std::string method = field(node, "method");
  if (method.empty()) method = "aes-256-gcm";
  json server = {{"address", address}, {"port", port}, {"password", password}, {"method", method}};
  return json{{"servers", json::array({std::move(server)})}};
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

  json outbound = {{"tag", "proxy"}};
  auto vnext = [&](json user) {
    json server = {{"address", address}, {"port", *port}, {"users", json::array({std::move(user)})}};
    return json{{"vnext", json::array({std::move(server)})}};
  };
  if (proto == "vmess") {
    auto user = build_vmess_user(node);
    if (!user) return user;
    outbound["protocol"] = "vmess";
    outbound["settings"] = vnext(std::move(user).value());
    outbound["streamSettings"] = std::move(stream).value();
  } else if (proto == "trojan") {
    auto settings = build_trojan_settings(node, address, *port);
    if (!settings) return settings;
    outbound["protocol"] = "trojan";
    outbound["settings"] = std::move(settings).value();
    outbound["streamSettings"] = std::move(stream).value();
  } else if (proto == "shadowsocks") {
    auto settings = build_ss_settings(node, address, *port);
    if (!settings) return settings;
    outbound["protocol"] = "shadowsocks";
    outbound["settings"] = std::move(settings).value();
    // Plain Shadowsocks needs no stream layer; a transport or TLS does.
    if (security == "tls" || security == "reality" || (network != "tcp" && network != "raw")) {
      outbound["streamSettings"] = std::move(stream).value();
    }
  } else {
    auto user = build_vless_user(node, network);
    if (!user) return user;
    outbound["protocol"] = "vless";
    outbound["settings"] = vnext(std::move(user).value());
    outbound["streamSettings"] = std::move(stream).value();
  }

  json config = json::object();
  config["log"] = {{"loglevel", "warning"}, {"access", "none"}, {"error", data_file(XRAY_LOG_FILE).string()}};
  config["inbounds"] = json::array({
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
  config["outbounds"] = json::array({
      std::move(outbound),
      {{"tag", "direct"}, {"protocol", "freedom"}, {"settings", {{"domainStrategy", "AsIs"}}}},
      {{"tag", "block"}, {"protocol", "blackhole"}, {"settings", {{"response", {{"type", "http"}}}}}},
  });
  config["routing"] = {{"domainStrategy", "AsIs"}, {"rules", build_rules(dns_leak, kill_switch, turbo)}};
  if (!dns_leak) config["dns"] = {{"servers", json::array({"localhost"})}};
  return config;
}

}  // namespace korvi
