// Every node kind this program keeps, carried by a real core: a v2ray node on loopback, the
// program's own Xray configuration run through the shim the window starts, and a request through
// the local HTTP proxy port. Each node is built the two ways a user brings one in: from its share
// link and from a sing-box configuration.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "app/constants.h"
#include "app/environment.h"
#include "cores/config_file.h"
#include "cores/core_launch.h"
#include "cores/core_support.h"
#include "cores/singbox_config.h"
#include "cores/xray_config.h"
#include "node_matrix/matrix_server.h"
#include "nodes/base64.h"
#include "nodes/bulk_import.h"
#include "nodes/link_parser.h"
#include "test_support/private_network.h"

namespace korvi {

using app::HTTP_PROXY_URL, app::PROXY_PORT_HTTP, app::json, app::set_data_dir;
using cores::CoreLaunch, cores::ERR_KCP_TUN_MODE, cores::ERR_TCP_HTTP_HEADER_TUN_MODE, cores::JsonLayout,
    cores::XRAY_PORTS_TIMEOUT_MS, cores::build_singbox_config, cores::build_xray_config,
    cores::v2ray_missing_feature, cores::v2ray_refusal_text, cores::write_config_file,
    cores::xray_executable_name, cores::xray_launch;
using nodes::ServerNode, nodes::SingboxImport, nodes::base64_encode, nodes::base64_encode_url,
    nodes::parse_singbox_config, nodes::parse_vless_uri;
namespace {

using test::Proto;

[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new test::PrivateNetworkEnvironment);

// Nobody can resolve it: the request only arrives because the node sends every connection to
// the local HTTP server.
constexpr const char* kProbeUrl = "http://korvi-node.invalid/probe";

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Fetched {
  std::string body;
  std::string error;
};

Fetched fetch_through_proxy() {
  Fetched f;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, kProbeUrl);
  curl_easy_setopt(c, CURLOPT_PROXY, HTTP_PROXY_URL);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 15000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) f.error = curl_easy_strerror(rc);
  curl_easy_cleanup(c);
  return f;
}

enum class Source { link, singbox };

struct Combo {
  const char* name;
  Proto proto;
  const char* network;  // as test::ServerSpec::network
  bool tls;
  Source source;
  const char* method = "";  // Shadowsocks cipher
  const char* cipher = "";  // VMess scy
};
void PrintTo(const Combo& c, std::ostream* os) {
  *os << c.name;
}

std::string query_escape(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
  }
  return out;
}

// The share link a provider would hand out for the server.
std::string share_link(const Combo& c, int port) {
  const std::string net = c.network;
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  if (c.proto == Proto::vmess) {
    json body = {{"v", "2"},
                 {"ps", c.name},
                 {"add", "127.0.0.1"},
                 {"port", std::to_string(port)},
                 {"id", test::kMatrixUuid},
                 {"aid", "0"}};
    if (*c.cipher) body["scy"] = c.cipher;
    body["net"] = net == "tcp-http" ? "tcp" : net;
    body["type"] = net == "tcp-http" ? "http" : net == "kcp" ? test::kMatrixKcpHeader : "none";
    if (net == "kcp") {
      body["path"] = test::kMatrixKcpSeed;
    } else if (net != "tcp") {
      body["host"] = test::kMatrixServerName;
      body["path"] = test::kMatrixPath;
    }
    body["tls"] = c.tls ? "tls" : "";
    if (c.tls) body["sni"] = test::kMatrixServerName;
    return "vmess://" + base64_encode(body.dump());
  }
  if (c.proto == Proto::shadowsocks) {
    return "ss://" + base64_encode_url(std::string(c.method) + ":" + test::kMatrixPassword) + "@" +
           authority + "#" + query_escape(c.name);
  }
  std::string q =
      "type=" + std::string(net == "tcp-http" ? "tcp" : net) + "&security=" + (c.tls ? "tls" : "none");
  if (c.tls) q += std::string("&sni=") + test::kMatrixServerName;
  if (net == "tcp-http") q += "&headerType=http";
  if (net == "kcp")
    q += std::string("&headerType=") + test::kMatrixKcpHeader + "&seed=" + test::kMatrixKcpSeed;
  if (net == "tcp-http" || net == "ws" || net == "h2") {
    q += std::string("&host=") + test::kMatrixServerName + "&path=" + query_escape(test::kMatrixPath);
  }
  const std::string user = c.proto == Proto::trojan ? test::kMatrixPassword : test::kMatrixUuid;
  return std::string(c.proto == Proto::trojan ? "trojan://" : "vless://") + user + "@" + authority + "?" + q +
         "#" + query_escape(c.name);
}

// The same server as one outbound of a sing-box configuration.
std::string singbox_outbound(const Combo& c, int port) {
  json ob = {
      {"type", test::proto_name(c.proto)}, {"tag", c.name}, {"server", "127.0.0.1"}, {"server_port", port}};
  switch (c.proto) {
    case Proto::vmess:
      ob["uuid"] = test::kMatrixUuid;
      ob["alter_id"] = 0;
      if (*c.cipher) ob["security"] = c.cipher;
      break;
    case Proto::vless:
      ob["uuid"] = test::kMatrixUuid;
      break;
    case Proto::trojan:
      ob["password"] = test::kMatrixPassword;
      break;
    case Proto::shadowsocks:
      ob["method"] = c.method;
      ob["password"] = test::kMatrixPassword;
      break;
  }
  if (c.tls) ob["tls"] = {{"enabled", true}, {"server_name", test::kMatrixServerName}};
  const std::string net = c.network;
  if (net == "ws") {
    ob["transport"] = {
        {"type", "ws"}, {"path", test::kMatrixPath}, {"headers", {{"Host", test::kMatrixServerName}}}};
  } else if (net == "h2") {
    ob["transport"] = {
        {"type", "http"}, {"path", test::kMatrixPath}, {"host", json::array({test::kMatrixServerName})}};
  }
  json config = {{"outbounds", json::array({ob, {{"type", "direct"}, {"tag", "direct"}}})}};
  return config.dump(2);
}

// What the stand-in core's check says of a sing-box configuration; "" when it passes.
std::string singbox_check(const std::string& config) {
  test::TempDir dir;
  const auto file = dir.path() / "singbox_config.json";
  { std::ofstream(file) << config; }
  const auto log = dir.path() / "check.log";
  const int rc = test::run_program({KORVI_FAKE_SINGBOX_EXE, "check", "-c", file.string()}, log);
  return rc == 0 ? "" : "код " + std::to_string(rc) + ": " + test::read_file(log);
}

// A data folder, the test authority and the trust in it for the client core.
class RealCore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::v2ray_available()) GTEST_SKIP() << "v2ray не установлен: scripts/bootstrap ставит его";
    // Every case binds the fixed local ports; only a namespace of its own keeps them apart.
    if (!test::in_private_network()) GTEST_SKIP() << "нет своего сетевого пространства имён";
    set_data_dir(data_.path());
    ASSERT_TRUE(ca_.make()) << ca_.error();
    // Go's TLS reads the trusted roots from here: the client core trusts the test authority and
    // nothing else.
    ::setenv("SSL_CERT_FILE", ca_.ca().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  test::TempDir data_;
  test::TestAuthority ca_;
};

class NodeMatrix : public RealCore, public ::testing::WithParamInterface<Combo> {
 protected:
  // The node as the program would keep it after the user brought it in.
  std::optional<ServerNode> node_for(const Combo& c, int port) {
    if (c.source == Source::link) return parse_vless_uri(share_link(c, port));
    SingboxImport read = parse_singbox_config(singbox_outbound(c, port));
    if (read.error || read.nodes.size() != 1) return std::nullopt;
    return read.nodes.front();
  }
};

TEST_P(NodeMatrix, RequestTravelsThroughTheNode) {
  const Combo& c = GetParam();
  test::HttpServer http("korvi: узел донёс запрос");
  ASSERT_GT(http.port(), 0);
  test::ServerSpec wanted;
  wanted.proto = c.proto;
  wanted.network = c.network;
  wanted.tls = c.tls;
  if (*c.method) wanted.method = c.method;
  if (wanted.network == "kcp") wanted.kcp_seed = test::kMatrixKcpSeed;
  wanted.redirect = "127.0.0.1:" + std::to_string(http.port());
  test::MatrixServer server;
  ASSERT_TRUE(server.start(wanted, ca_)) << server.error();

  auto node = node_for(c, server.port());
  ASSERT_TRUE(node) << share_link(c, server.port());
  auto built = build_xray_config(*node);
  ASSERT_TRUE(built.ok()) << built.error();
  CoreLaunch launch = xray_launch(std::filesystem::path(KORVI_XRAY_SHIM_DIR) / xray_executable_name());
  ASSERT_FALSE(write_config_file(launch.config_file, *built));

  test::ChildProcess core;
  ASSERT_TRUE(core.start(launch.argv, launch.log_file, launch.working_dir));
  ASSERT_TRUE(test::wait_for_port(PROXY_PORT_HTTP, std::chrono::milliseconds(XRAY_PORTS_TIMEOUT_MS), &core))
      << test::read_file(launch.log_file);

  Fetched f = fetch_through_proxy();
  EXPECT_EQ(f.error, "") << "клиент: " << test::read_file(launch.log_file) << "\nузел: " << server.log()
                         << "\nконфигурация: " << *built;
  EXPECT_EQ(f.body, http.body());
  EXPECT_EQ(http.last_request_line(), "GET /probe HTTP/1.1");

  // TUN mode builds the same node too, or says why it cannot.
  auto tun = build_singbox_config(*node);
  const std::string net = c.network;
  if (net == "tcp-http") {
    EXPECT_EQ(tun.error(), ERR_TCP_HTTP_HEADER_TUN_MODE);
  } else if (net == "kcp") {
    EXPECT_EQ(tun.error(), ERR_KCP_TUN_MODE);
  } else {
    ASSERT_TRUE(tun.ok()) << tun.error();
    EXPECT_EQ(singbox_check(*tun), "");
  }
}

// Built from both sources where sing-box can describe the server; it has no tcp HTTP header
// and no mKCP, so those come from links only.
std::vector<Combo> combos() {
  std::vector<Combo> out;
  struct Transport {
    const char* name;
    const char* network;
    bool tls;
    bool in_singbox;
  };
  const Transport transports[] = {
      {"tcp", "tcp", false, true},
      {"tcp_tls", "tcp", true, true},
      {"tcp_http", "tcp-http", false, false},
      {"tcp_http_tls", "tcp-http", true, false},
      {"ws", "ws", false, true},
      {"ws_tls", "ws", true, true},
      {"h2_tls", "h2", true, true},
      {"kcp", "kcp", false, false},
      {"kcp_tls", "kcp", true, false},
  };
  static std::vector<std::string> names;  // the cases point at them
  names.reserve(200);
  auto add = [&](std::string name, Proto p, const char* network, bool tls, Source s, const char* method = "",
                 const char* cipher = "") {
    names.push_back(std::move(name));
    out.push_back(Combo{names.back().c_str(), p, network, tls, s, method, cipher});
  };
  for (Proto p : {Proto::vmess, Proto::vless}) {
    for (const auto& t : transports) {
      const std::string base = std::string(test::proto_name(p)) + "_" + t.name;
      add(base + "_link", p, t.network, t.tls, Source::link);
      if (t.in_singbox) add(base + "_singbox", p, t.network, t.tls, Source::singbox);
    }
  }
  for (const char* cipher : {"aes-128-gcm", "chacha20-poly1305", "none", "zero"}) {
    std::string name = std::string("vmess_tcp_scy_") + cipher;
    for (char& ch : name) ch = ch == '-' ? '_' : ch;
    add(name + "_link", Proto::vmess, "tcp", false, Source::link, "", cipher);
    add(name + "_singbox", Proto::vmess, "tcp", false, Source::singbox, "", cipher);
  }
  for (const auto& [name, network] : {std::pair{"tcp_tls", "tcp"}, std::pair{"ws_tls", "ws"}}) {
    add(std::string("trojan_") + name + "_link", Proto::trojan, network, true, Source::link);
    add(std::string("trojan_") + name + "_singbox", Proto::trojan, network, true, Source::singbox);
  }
  for (const char* method : {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"}) {
    std::string name = std::string("shadowsocks_") + method;
    for (char& ch : name) ch = ch == '-' ? '_' : ch;
    add(name + "_link", Proto::shadowsocks, "tcp", false, Source::link, method);
    add(name + "_singbox", Proto::shadowsocks, "tcp", false, Source::singbox, method);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Nodes, NodeMatrix, ::testing::ValuesIn(combos()),
                         [](const ::testing::TestParamInfo<Combo>& info) {
                           return std::string(info.param.name);
                         });

// Nodes v2ray 4.x cannot carry, each with what the core does with it. Some it refuses at its own
// check; REALITY and the vision flow it accepts and silently leaves out, so a node that needs
// them must be refused before the core starts.
struct Unfit {
  const char* name;
  const char* reason;
  Proto server;          // what the server speaks when the core's run shows the reason
  const char* query;     // the link's parameters after type and security
  const char* security;  // of the link
  const char* network;
  const char* core_says;  // the core's check output; empty when its check passes
};
void PrintTo(const Unfit& u, std::ostream* os) {
  *os << u.name;
}

constexpr const char* kRealityKey =
    "&sni=korvi.test&pbk=jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0&sid=6ba85179";

const Unfit kUnfit[] = {
    {"vless_reality", "REALITY: ядро его не знает и молча пропускает", Proto::vless, kRealityKey, "reality",
     "tcp", ""},
    {"trojan_reality", "REALITY: ядро его не знает и молча пропускает", Proto::trojan, kRealityKey, "reality",
     "tcp", ""},
    {"vless_vision", "flow xtls-rprx-vision: ядро его молча пропускает", Proto::vless,
     "&sni=korvi.test&flow=xtls-rprx-vision", "tls", "tcp", ""},
    {"vless_xhttp", "XHTTP: транспорта нет в ядре", Proto::vless, "&sni=korvi.test&path=%2Fx", "tls", "xhttp",
     "unknown transport protocol: xhttp"},
    {"vless_grpc", "gRPC: транспорта нет в ядре", Proto::vless, "&sni=korvi.test&serviceName=g", "tls",
     "grpc", "unknown transport protocol: grpc"},
    {"trojan_grpc", "gRPC: транспорта нет в ядре", Proto::trojan, "&sni=korvi.test&serviceName=g", "tls",
     "grpc", "unknown transport protocol: grpc"},
    {"vless_httpupgrade", "HTTPUpgrade: транспорта нет в ядре", Proto::vless, "&sni=korvi.test&path=%2Fu",
     "tls", "httpupgrade", "unknown transport protocol: httpupgrade"},
};

class NotCarried : public RealCore, public ::testing::WithParamInterface<Unfit> {
 protected:
  static std::string link(const Unfit& u, int port) {
    const std::string user = u.server == Proto::trojan ? test::kMatrixPassword : test::kMatrixUuid;
    return std::string(u.server == Proto::trojan ? "trojan://" : "vless://") + user +
           "@127.0.0.1:" + std::to_string(port) + "?type=" + u.network + "&security=" + u.security + u.query +
           "#" + u.name;
  }
};

TEST_P(NotCarried, ByThisCoreForTheReasonGiven) {
  const Unfit& u = GetParam();
  SCOPED_TRACE(u.reason);
  const bool tls = std::string(u.security) == "tls";
  test::HttpServer http("korvi: узел донёс запрос");
  test::ServerSpec wanted;
  wanted.proto = u.server;
  wanted.tls = tls;
  wanted.redirect = "127.0.0.1:" + std::to_string(http.port());
  test::MatrixServer server;
  ASSERT_TRUE(server.start(wanted, ca_)) << server.error();

  auto node = parse_vless_uri(link(u, server.port()));
  ASSERT_TRUE(node);
  auto built = build_xray_config(*node);
  ASSERT_TRUE(built.ok()) << built.error();
  // Where v2ray stands in for Xray, the connect refuses such a node before any start, naming
  // what is missing; what follows shows why it must.
  const auto missing = v2ray_missing_feature(*built, "4.34.0");
  ASSERT_TRUE(missing.has_value());
  EXPECT_NE(
      v2ray_refusal_text(*missing, "4.34.0").find(" не поддерживается ядром v2ray 4.34.0 — установите Xray"),
      std::string::npos);
  CoreLaunch launch = xray_launch(std::filesystem::path(KORVI_XRAY_SHIM_DIR) / xray_executable_name());
  ASSERT_FALSE(write_config_file(launch.config_file, *built));
  const auto check_log = data_.path() / "check.log";
  const int check =
      test::run_program({launch.argv[0], "-test", "-c", launch.config_file.string()}, check_log);
  if (*u.core_says) {
    EXPECT_NE(check, 0);
    EXPECT_NE(test::read_file(check_log).find(u.core_says), std::string::npos) << test::read_file(check_log);
    return;
  }
  // The check passes; the run shows what was left out: the request crosses a server that speaks
  // neither REALITY nor vision, which a real one of those would never let through.
  EXPECT_EQ(check, 0) << test::read_file(check_log);
  test::ChildProcess core;
  ASSERT_TRUE(core.start(launch.argv, launch.log_file, launch.working_dir));
  ASSERT_TRUE(test::wait_for_port(PROXY_PORT_HTTP, std::chrono::milliseconds(XRAY_PORTS_TIMEOUT_MS), &core))
      << test::read_file(launch.log_file);
  EXPECT_EQ(fetch_through_proxy().body, http.body()) << test::read_file(launch.log_file);
}

INSTANTIATE_TEST_SUITE_P(Nodes, NotCarried, ::testing::ValuesIn(kUnfit),
                         [](const ::testing::TestParamInfo<Unfit>& info) {
                           return std::string(info.param.name);
                         });

// Nodes only TUN mode can carry: their fields reach the sing-box configuration, which the
// stand-in core's check accepts, and proxy mode refuses them with the reason.
struct TunOnly {
  const char* name;
  const char* link;
  const char* in_singbox;  // a piece of the outbound as written
  const char* proxy_mode_error;
};
void PrintTo(const TunOnly& t, std::ostream* os) {
  *os << t.name;
}

const TunOnly kTunOnly[] = {
    {"hysteria2_port_list", "hysteria2://pw@198.51.100.7:443,5000-6000/?sni=korvi.test&pinSHA256=ab12#h",
     R"("server_ports":["443:443","5000:6000"])",
     "Hysteria2 работает только в режиме VPN (TUN) — включите его в «Защите»"},
    {"shadowsocks_obfs_local",
     "ss://YWVzLTI1Ni1nY206cHc@198.51.100.7:8388/?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dkorvi.test#s",
     R"("plugin":"obfs-local","plugin_opts":"obfs=http;obfs-host=korvi.test")",
     "Плагин obfs-local не поддерживается в режиме прокси — включите VPN (TUN)"},
    {"shadowsocks_simple_obfs",
     "ss://YWVzLTI1Ni1nY206cHc@198.51.100.7:8388/?plugin=simple-obfs%3Bobfs%3Dtls#s",
     R"("plugin":"obfs-local","plugin_opts":"obfs=tls")",
     "Плагин simple-obfs не поддерживается в режиме прокси — включите VPN (TUN)"},
    {"shadowsocks_v2ray_plugin",
     "ss://YWVzLTI1Ni1nY206cHc@198.51.100.7:443/"
     "?plugin=v2ray-plugin%3Btls%3Bhost%3Dkorvi.test%3Bpath%3D%2Fws#s",
     R"("plugin":"v2ray-plugin","plugin_opts":"tls;host=korvi.test;path=/ws")",
     "Плагин v2ray-plugin не поддерживается в режиме прокси — включите VPN (TUN)"},
};

class TunOnlyNodes : public ::testing::TestWithParam<TunOnly> {};

TEST_P(TunOnlyNodes, ReachSingboxAndAreRefusedInProxyMode) {
  const TunOnly& t = GetParam();
  auto node = parse_vless_uri(t.link);
  ASSERT_TRUE(node) << t.link;
  auto tun = build_singbox_config(*node, JsonLayout::compact);
  ASSERT_TRUE(tun.ok()) << tun.error();
  EXPECT_NE(tun->find(t.in_singbox), std::string::npos) << *tun;
  EXPECT_EQ(singbox_check(*tun), "");
  EXPECT_EQ(build_xray_config(*node).error(), t.proxy_mode_error);
}

INSTANTIATE_TEST_SUITE_P(Nodes, TunOnlyNodes, ::testing::ValuesIn(kTunOnly),
                         [](const ::testing::TestParamInfo<TunOnly>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvi
