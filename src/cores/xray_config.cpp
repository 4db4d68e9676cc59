#include "cores/xray_config.h"

#include "app/constants.h"
#include "app/environment.h"
#include "app/text.h"
#include "cores/config_parts.h"
#include "cores/node_fields.h"
#include "platform/path_text.h"

namespace korvi::cores {

using app::PROXY_PORT_HTTP, app::PROXY_PORT_SOCKS, app::XRAY_LOG_FILE, app::data_dir_generation,
    app::data_file, app::equal_lower, app::json, app::to_lower_unicode;
using nodes::ServerNode, nodes::uuid_matches;

namespace {

// With routeOnly false the sniffed name also replaces the destination instead of serving the rules
// alone.
json inbound_sniffing() {
  return json{{"enabled", true}, {"destOverride", json::array({"http", "tls"})}, {"routeOnly", false}};
}

// Xray takes the first rule that matches, so the order of the pushes is the priority. The
// kill_switch rule matches every TCP and UDP connection and has to stay last; placed higher it
// would take localhost, the private ranges and port 53 away from the direct outbound.
json build_rules(bool dns_leak, bool kill_switch, bool turbo) {
  json rules = json::array();
  rules.push_back({{"type", "field"}, {"outboundTag", "direct"}, {"domain", json::array({"localhost"})}});
  if (turbo) {
    rules.push_back({{"type", "field"},
                     {"outboundTag", "direct"},
                     {"ip", json::array({"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                                         "169.254.0.0/16", "::1/128", "fc00::/7", "fe80::/10"})}});
  }
  // With dns_leak set, port 53 goes out directly and build_xray_config leaves the "dns" section
  // out.
  if (dns_leak) {
    rules.push_back({{"type", "field"}, {"port", "53"}, {"network", "tcp,udp"}, {"outboundTag", "direct"}});
  }
  if (kill_switch) {
    rules.push_back({{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", "proxy"}});
  }
  return rules;
}

// The parts that do not depend on the node, written once per layout at the depth they take.
struct XrayTexts {
  std::string inbounds;  // a member of the configuration
  std::string direct;    // items of "outbounds"
  std::string block;
  std::string rules[8];  // by dns_leak, kill_switch, turbo; a member of "routing"
  std::string dns;

  explicit XrayTexts(JsonLayout layout) {
    json in = json::array({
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
    inbounds = render_json(in, layout, 1);
    direct = render_json(
        {{"tag", "direct"}, {"protocol", "freedom"}, {"settings", {{"domainStrategy", "AsIs"}}}}, layout, 2);
    block = render_json(
        {{"tag", "block"}, {"protocol", "blackhole"}, {"settings", {{"response", {{"type", "http"}}}}}},
        layout, 2);
    // Bit 4 is dns_leak, bit 2 kill_switch and bit 1 turbo; rules_for must combine them the same
    // way. For i = 5 the set has the DNS and turbo rules but no kill_switch rule.
    for (int i = 0; i < 8; ++i)
      rules[i] = render_json(build_rules((i & 4) != 0, (i & 2) != 0, (i & 1) != 0), layout, 2);
    dns = render_json({{"servers", json::array({"localhost"})}}, layout, 1);
  }

  const std::string& rules_for(bool dns_leak, bool kill_switch, bool turbo) const {
    return rules[(dns_leak ? 4 : 0) | (kill_switch ? 2 : 0) | (turbo ? 1 : 0)];
  }
};

const XrayTexts& texts(JsonLayout layout) {
  static const XrayTexts pretty(JsonLayout::pretty);
  static const XrayTexts compact(JsonLayout::compact);
  return layout == JsonLayout::pretty ? pretty : compact;
}

// The core's log path as a JSON text, formed again only when the data directory changes.
const std::string& xray_log_path_value() {
  // Thread-local, so no lock is needed; the returned reference belongs to the calling thread, and
  // its text may be replaced by that thread's next call.
  thread_local unsigned generation = 0;
  // Tells an empty cache from a filled one: a generation of 0 would otherwise match the initial
  // value and the empty text would be returned.
  thread_local bool known = false;
  thread_local std::string value;
  // Read before the path is formed. If the directory changes in between, the older number is
  // stored and the next call forms the text again.
  const unsigned now = data_dir_generation();
  if (!known || generation != now) {
    std::string text;
    // The writer adds the quotes and the escapes: a backslash in the path comes out doubled.
    JsonText(text, JsonLayout::compact).value(path_text(data_file(XRAY_LOG_FILE)));
    value = std::move(text);
    generation = now;
    known = true;
  }
  return value;
}

// Stands for the plugin message, which names the node's plugin.
constexpr const char* kPluginProblem = "plugin";

// The checks of the node, in the order whose first failure is reported.
const char* first_problem(const NodeFields& n, std::string_view server_name) {
  if (n.address.empty()) return ERR_NO_ADDRESS;
  if (!n.port) return ERR_BAD_PORT;
  if (n.proto == "hysteria2") return ERR_HYSTERIA2_PROXY_MODE;
  // The core has no plugins: started anyway, it would talk plain Shadowsocks to a server that
  // waits for the plugin's protocol.
  if (n.proto == "shadowsocks" && !n.plugin.empty()) return kPluginProblem;
  if (n.security == "reality") {
    if (server_name.empty()) return ERR_REALITY_NO_SERVER_NAME;
    if (n.pbk.empty()) return ERR_REALITY_NO_PUBLIC_KEY;
  }
  if (n.proto == "vmess" || n.proto == "vless") {
    if (!uuid_matches(n.id)) return ERR_XRAY_BAD_UUID;
  } else if (n.password.empty()) {
    return n.proto == "trojan" ? ERR_TROJAN_NO_PASSWORD : ERR_SS_NO_PASSWORD;
  }
  return nullptr;
}

// A tcp stream that looks like HTTP/1.1 requests: the server checks the path and, when it names
// one, the Host.
void write_tcp_http_header(JsonText& w, const NodeFields& n) {
  w.key("tcpSettings");
  w.begin_object();
  w.key("header");
  w.begin_object();
  w.member("type", "http");
  w.key("request");
  w.begin_object();
  w.key("path");
  std::vector<std::string_view> paths = split_commas(n.path);
  if (paths.empty()) paths.push_back("/");
  w.strings(paths);
  if (!n.host.empty()) {
    w.key("headers");
    w.begin_object();
    w.key("Host");
    w.strings(split_commas(n.host));
    w.end_object();
  }
  w.end_object();
  w.end_object();
  w.end_object();
}

void write_stream_settings(JsonText& w, const NodeFields& n, std::string_view server_name) {
  const std::string& network = n.network;
  const std::string_view path = or_default(n.path, "/");
  w.begin_object();
  w.member("network", network);
  w.member("security", n.security);
  if (!n.header_type.empty() && (network == "tcp" || network == "raw") &&
      equal_lower(n.header_type, "http")) {
    write_tcp_http_header(w, n);
  } else if (network == "kcp" && (!n.header_type.empty() || !n.seed.empty())) {
    w.key("kcpSettings");
    w.begin_object();
    if (!n.header_type.empty()) {
      w.key("header");
      w.begin_object();
      w.member("type", n.header_type);
      w.end_object();
    }
    if (!n.seed.empty()) w.member("seed", n.seed);
    w.end_object();
  } else if (network == "ws") {
    w.key("wsSettings");
    w.begin_object();
    w.member("path", path);
    write_host_header(w, n.host);
    w.end_object();
  } else if (network == "grpc") {
    w.key("grpcSettings");
    w.begin_object();
    w.member("serviceName", n.service_name);
    if (n.multi_mode) w.member("multiMode", true);
    w.end_object();
  } else if (network == "httpupgrade") {
    w.key("httpupgradeSettings");
    w.begin_object();
    w.member("path", path);
    if (!n.host.empty()) w.member("host", n.host);
    w.end_object();
  } else if (network == "xhttp") {
    w.key("xhttpSettings");
    w.begin_object();
    w.member("path", path);
    w.member("mode", or_default(n.mode, "auto"));
    if (!n.host.empty()) w.member("host", n.host);
    w.end_object();
  } else if (network == "h2") {
    w.key("httpSettings");
    w.begin_object();
    w.member("path", path);
    if (!n.host.empty()) {
      w.key("host");
      w.strings(split_commas(n.host));
    }
    w.end_object();
  }

  const std::string_view fp = or_default(n.fp, "chrome");
  if (n.security == "reality") {
    w.key("realitySettings");
    w.begin_object();
    w.member("show", false);
    w.member("serverName", server_name);
    w.member("fingerprint", fp);
    w.member("publicKey", n.pbk);
    if (!n.sid.empty()) w.member("shortId", n.sid);
    if (!n.spider_x.empty()) w.member("spiderX", n.spider_x);
    w.end_object();
  } else if (n.security == "tls") {
    w.key("tlsSettings");
    w.begin_object();
    if (!server_name.empty()) w.member("serverName", server_name);
    w.member("fingerprint", fp);
    w.member("allowInsecure", n.allow_insecure);
    if (!n.alpn.empty()) {
      w.key("alpn");
      w.strings(split_list(n.alpn));
    }
    w.end_object();
  }
  w.end_object();
}

// {"vnext": [{"address", "port", "users": [user]}]} with the user written by user_fn.
template <class UserFn>
void write_vnext(JsonText& w, const NodeFields& n, UserFn user_fn) {
  w.begin_object();
  w.key("vnext");
  w.begin_array();
  w.begin_object();
  w.member("address", n.address);
  w.member("port", *n.port);
  w.key("users");
  w.begin_array();
  w.begin_object();
  // user_fn writes members only: the user object is opened and closed here.
  user_fn();
  w.end_object();
  w.end_array();
  w.end_object();
  w.end_array();
  w.end_object();
}

// {"servers": [{"address", "port", "password"[, "method"]}]}
void write_servers(JsonText& w, const NodeFields& n, bool with_method) {
  w.begin_object();
  w.key("servers");
  w.begin_array();
  w.begin_object();
  w.member("address", n.address);
  w.member("port", *n.port);
  w.member("password", n.password);
  if (with_method) w.member("method", or_default(n.method, "aes-256-gcm"));
  w.end_object();
  w.end_array();
  w.end_object();
}

void write_proxy_outbound(JsonText& w, const NodeFields& n, std::string_view server_name) {
  w.begin_object();
  w.member("tag", "proxy");
  bool stream = true;
  if (n.proto == "vmess") {
    w.member("protocol", "vmess");
    w.key("settings");
    std::string cipher = to_lower_unicode(n.cipher);
    if (cipher.empty() || cipher == "none") cipher = "auto";
    write_vnext(w, n, [&] {
      w.member("id", n.id);
      w.member("alterId", n.alter_id);
      w.member("security", cipher);
    });
  } else if (n.proto == "trojan") {
    w.member("protocol", "trojan");
    w.key("settings");
    write_servers(w, n, false);
  } else if (n.proto == "shadowsocks") {
    w.member("protocol", "shadowsocks");
    w.key("settings");
    write_servers(w, n, true);
    // Plain Shadowsocks needs no stream layer; a transport or TLS does.
    stream = n.security == "tls" || n.security == "reality" || (n.network != "tcp" && n.network != "raw") ||
             !n.header_type.empty();
  } else {
    w.member("protocol", "vless");
    w.key("settings");
    write_vnext(w, n, [&] {
      w.member("id", n.id);
      w.member("encryption", "none");
      std::string_view flow = node_flow(n);
      if (!flow.empty()) w.member("flow", flow);
    });
  }
  if (stream) {
    w.key("streamSettings");
    write_stream_settings(w, n, server_name);
  }
  w.end_object();
}

}  // namespace

ConfigResult<std::string> build_xray_config(const ServerNode& node, bool dns_leak, bool kill_switch,
                                            bool turbo, JsonLayout layout) {
  std::string out;
  if (auto error = append_xray_config(out, node, dns_leak, kill_switch, turbo, layout))
    return std::move(*error);
  return out;
}

std::optional<ConfigError> append_xray_config(std::string& out, const ServerNode& node, bool dns_leak,
                                              bool kill_switch, bool turbo, JsonLayout layout) {
  const NodeFields n(node);
  return append_xray_config(out, n, dns_leak, kill_switch, turbo, layout);
}

std::optional<ConfigError> append_xray_config(std::string& out, const NodeFields& n, bool dns_leak,
                                              bool kill_switch, bool turbo, JsonLayout layout) {
  const std::string_view server_name = or_default(n.sni, n.host);
  if (const char* problem = first_problem(n, server_name)) {
    return ConfigError{problem == kPluginProblem ? plugin_in_proxy_mode_error(n.plugin) : problem};
  }

  const XrayTexts& c = texts(layout);
  out.reserve(out.size() + (layout == JsonLayout::pretty ? 4096 : 2048));
  JsonText w(out, layout);
  w.begin_object();
  w.key("log");
  w.begin_object();
  w.member("loglevel", "warning");
  w.member("access", "none");
  w.key("error");
  w.raw(xray_log_path_value());
  w.end_object();
  w.key("inbounds");
  w.raw(c.inbounds);
  w.key("outbounds");
  w.begin_array();
  write_proxy_outbound(w, n, server_name);
  w.raw(c.direct);
  w.raw(c.block);
  w.end_array();
  w.key("routing");
  w.begin_object();
  w.member("domainStrategy", "AsIs");
  w.key("rules");
  w.raw(c.rules_for(dns_leak, kill_switch, turbo));
  w.end_object();
  if (!dns_leak) {
    w.key("dns");
    w.raw(c.dns);
  }
  w.end_object();
  return std::nullopt;
}

}  // namespace korvi::cores
