/*
 * Checks the Xray configuration built from a node: which fault is reported first, how loosely
 * typed fields are read, and what is written for the protocols, transports, security kinds and
 * routing switches. Small helpers set the fields under test, build the whole configuration, parse
 * it back and return one part, so the parts are judged as they stand in the finished text. Most
 * results are compared as exact dumps, where member order counts. The last test compares a
 * complete configuration and needs the data directory set before it builds.
 */
#include "cores/xray_config.h"

#include <gtest/gtest.h>

#include "app/constants.h"
#include "app/environment.h"
#include "platform/path_text.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::XRAY_LOG_FILE, app::json, app::set_data_dir;
using cores::ConfigError, cores::ConfigResult, cores::ERR_BAD_PORT, cores::ERR_HYSTERIA2_PROXY_MODE,
    cores::ERR_NO_ADDRESS, cores::ERR_REALITY_NO_PUBLIC_KEY, cores::ERR_REALITY_NO_SERVER_NAME,
    cores::ERR_SS_NO_PASSWORD, cores::ERR_TROJAN_NO_PASSWORD, cores::ERR_XRAY_BAD_UUID,
    cores::build_xray_config;
namespace {

// A valid id for VLESS and VMess, and the password of a trojan or shadowsocks node that gives
// none.
const char* kUuid = "6a8b1b3e-1111-2222-3333-444455556666";

// A VLESS node that builds as it stands; extra fields replace or join the base ones. The default
// is an empty object and not null, because update() throws on anything but an object.
json vless(json extra = json::object()) {
  json n = {{"ip", "203.0.113.7"}, {"port", 443}, {"id", kUuid}, {"proto", "vless"}};
  n.update(extra);
  return n;
}

// The configuration read back as a tree.
ConfigResult<json> xray_tree(const json& node, bool dns_leak = true, bool kill_switch = true,
                             bool turbo = true) {
  // The three switches default to on, so helpers that pass just a node get the full set of routing
  // rules.
  auto r = build_xray_config(node, dns_leak, kill_switch, turbo);
  // Hands the error on unchanged, so a test can compare its text through this helper too.
  if (!r) return ConfigError{r.error()};
  return json::parse(*r);
}

// Parts of the proxy outbound, read back from the whole configuration.
ConfigResult<json> outbound_part(const json& node, const json::json_pointer& part) {
  auto r = xray_tree(node);
  if (!r) return r;
  // Joins the pointers, so "/streamSettings" is looked up as "/outbounds/0/streamSettings". at()
  // throws when the part is missing; tests that expect a part to be absent go through xray_tree
  // and contains() instead.
  return r->at(json::json_pointer("/outbounds/0") / part);
}

ConfigResult<json> build_stream_settings(const json& node) {
  return outbound_part(node, json::json_pointer("/streamSettings"));
}

// The network given here replaces a "type" already in the node. The node is taken by value, so the
// caller's copy keeps its own.
ConfigResult<json> build_vless_user(json node, const std::string& network) {
  node["type"] = network;
  return outbound_part(node, json::json_pointer("/settings/vnext/0/users/0"));
}

// Turns the VLESS node of the caller into a VMess one. The same id stays valid, and the user sits
// at the same place in the outbound.
ConfigResult<json> build_vmess_user(json node) {
  node["proto"] = "vmess";
  return outbound_part(node, json::json_pointer("/settings/vnext/0/users/0"));
}

// Fills in protocol, address and port, so the node passed in may hold as little as a password.
ConfigResult<json> server_settings(const char* proto, json node, const std::string& address, int port) {
  node["proto"] = proto;
  node["ip"] = address;
  node["port"] = port;
  return outbound_part(node, json::json_pointer("/settings"));
}

// The first problem found decides the text, so each case also carries a later fault.
TEST(XrayConfig, ErrorsInCheckingOrder) {
  struct Case {
    const char* name;
    json node;
    const char* text;
  };
  // The no-address rows are written out because vless() would supply an address. A port of 443.5
  // is refused as text, although the number 8443.7 is accepted in the next test. The hysteria2 row
  // has no port and still reaches the protocol check, since a missing port means 443. The VLESS id
  // is one digit short. A password of one space counts as none, and the id is blanked with it
  // because it would otherwise serve as the password.
  const Case cases[] = {
      {"no address beats a bad port", {{"port", "abc"}, {"id", "x"}}, ERR_NO_ADDRESS},
      {"blank address after cleaning", {{"ip", "   "}, {"address", ""}}, ERR_NO_ADDRESS},
      {"port text", vless({{"port", "abc"}, {"id", "bad"}}), ERR_BAD_PORT},
      {"port true", vless({{"port", true}}), ERR_BAD_PORT},
      {"port fraction text", vless({{"port", "443.5"}}), ERR_BAD_PORT},
      {"port negative", vless({{"port", -1}}), ERR_BAD_PORT},
      {"port too large", vless({{"port", "70000"}}), ERR_BAD_PORT},
      {"bad port beats hysteria2",
       {{"ip", "h.example"}, {"port", "x"}, {"proto", "hysteria2"}},
       ERR_BAD_PORT},
      {"hysteria2 before its fields",
       {{"ip", "h.example"}, {"proto", "Hysteria2"}},
       ERR_HYSTERIA2_PROXY_MODE},
      {"reality without server name beats bad id", vless({{"id", "nope"}, {"pbk", "KEY"}, {"sni", ""}}),
       ERR_REALITY_NO_SERVER_NAME},
      {"reality without public key", vless({{"security", "REALITY"}, {"sni", "a.example"}}),
       ERR_REALITY_NO_PUBLIC_KEY},
      {"vless id", vless({{"id", "6a8b1b3e-1111-2222-3333-44445555666"}}), ERR_XRAY_BAD_UUID},
      {"vmess id", vless({{"proto", "vmess"}, {"id", ""}}), ERR_XRAY_BAD_UUID},
      {"trojan password", vless({{"proto", "trojan"}, {"id", ""}, {"password", " "}}),
       ERR_TROJAN_NO_PASSWORD},
      {"shadowsocks password", vless({{"proto", "shadowsocks"}, {"id", nullptr}}), ERR_SS_NO_PASSWORD},
      {"shadowsocks checks tls first",
       vless({{"proto", "shadowsocks"}, {"id", ""}, {"security", "reality"}, {"sni", "a.example"}}),
       ERR_REALITY_NO_PUBLIC_KEY},
  };
  for (const auto& c : cases) {
    auto r = build_xray_config(c.node);
    // Stops the test here on a build that succeeds, since there is then no error text to compare.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
  }
}

TEST(XrayConfig, AddressAndPortReading) {
  struct Case {
    json fields;
    const char* address;
    int port;
  };
  // An empty port and zero mean the default 443. The fraction is cut off, not rounded: 8443.7
  // gives 8443, and 0.4 gives 0 and so 443. 65535 is the highest port accepted; the error table
  // above refuses 70000. An empty "ip" falls through to "address", which is trimmed.
  const Case cases[] = {
      {{{"port", nullptr}}, "203.0.113.7", 443},
      {{{"port", ""}}, "203.0.113.7", 443},
      {{{"port", 0}}, "203.0.113.7", 443},
      {{{"port", "0"}}, "203.0.113.7", 443},
      {{{"port", "8443"}}, "203.0.113.7", 8443},
      {{{"port", " 8443 "}}, "203.0.113.7", 8443},
      {{{"port", 8443.0}}, "203.0.113.7", 8443},
      {{{"port", 8443.7}}, "203.0.113.7", 8443},
      {{{"port", 0.4}}, "203.0.113.7", 443},
      {{{"port", 65535}}, "203.0.113.7", 65535},
      {{{"ip", ""}, {"address", " node.example "}}, "node.example", 443},
  };
  for (const auto& c : cases) {
    json node = vless(c.fields);
    // A null in the table stands for a node without the key, so the key is removed here. The
    // contains() check has to come first, because reading a missing key of a const object is not
    // allowed.
    if (c.fields.contains("port") && c.fields["port"].is_null()) node.erase("port");
    auto r = xray_tree(node);
    ASSERT_TRUE(r.ok()) << c.fields.dump() << ": " << r.error();
    const json& server = (*r)["outbounds"][0]["settings"]["vnext"][0];
    EXPECT_EQ(server["address"], c.address) << c.fields.dump();
    EXPECT_EQ(server["port"], c.port) << c.fields.dump();
  }
}

// Exact texts, so member order and left-out members count.
TEST(XrayConfig, StreamSettingsPerTransport) {
  struct Case {
    json fields;
    const char* stream;
  };
  // Names are lowered and partly unified: splithttp becomes xhttp, h2c and http become h2, but raw
  // stays raw. The grpc serviceName is written even when empty, while multiMode appears just when
  // it is true, and the text "false" is not. Of the host list " a.example, ,b.example ," two
  // entries remain, because blanks are dropped. kcp has no use for a path.
  const Case cases[] = {
      {json::object(), R"({"network":"tcp","security":"none"})"},
      {{{"type", "RAW"}}, R"({"network":"raw","security":"none"})"},
      {{{"type", "ws"}}, R"({"network":"ws","security":"none","wsSettings":{"path":"/"}})"},
      {{{"type", "ws"}, {"path", "/x"}, {"host", "cdn.example"}},
       R"({"network":"ws","security":"none","wsSettings":{"path":"/x","headers":{"Host":"cdn.example"}}})"},
      {{{"type", "grpc"}}, R"({"network":"grpc","security":"none","grpcSettings":{"serviceName":""}})"},
      {{{"type", "grpc"}, {"serviceName", "svc"}, {"multiMode", true}},
       R"({"network":"grpc","security":"none","grpcSettings":{"serviceName":"svc","multiMode":true}})"},
      {{{"type", "grpc"}, {"multiMode", "false"}},
       R"({"network":"grpc","security":"none","grpcSettings":{"serviceName":""}})"},
      {{{"type", "httpupgrade"}, {"host", "h.example"}},
       R"({"network":"httpupgrade","security":"none","httpupgradeSettings":{"path":"/","host":"h.example"}})"},
      {{{"type", "splithttp"}},
       R"({"network":"xhttp","security":"none","xhttpSettings":{"path":"/","mode":"auto"}})"},
      {{{"type", "xhttp"}, {"mode", "packet-up"}, {"path", "/p"}, {"host", "x.example"}},
       R"({"network":"xhttp","security":"none","xhttpSettings":{"path":"/p","mode":"packet-up","host":"x.example"}})"},
      {{{"type", "h2c"}}, R"({"network":"h2","security":"none","httpSettings":{"path":"/"}})"},
      {{{"type", "http"}, {"host", " a.example, ,b.example ,"}},
       R"({"network":"h2","security":"none","httpSettings":{"path":"/","host":["a.example","b.example"]}})"},
      {{{"type", "kcp"}, {"path", "/ignored"}}, R"({"network":"kcp","security":"none"})"},
  };
  for (const auto& c : cases) {
    auto r = build_stream_settings(vless(c.fields));
    ASSERT_TRUE(r.ok()) << c.fields.dump();
    // The fields are printed because the rows carry no name.
    EXPECT_EQ(r->dump(), c.stream) << c.fields.dump();
  }
}

TEST(XrayConfig, StreamSettingsPerSecurity) {
  struct Case {
    json fields;
    const char* stream;
  };
  // A public key without "security" means REALITY, but an explicit "none" wins over it. The server
  // name is the sni, or else the host; with neither, the TLS block leaves it out and does not use
  // the address. The alpn text splits at commas and spaces, so "h2 http/1.1,,h3" gives three
  // entries. An unknown kind such as xtls is written as given, with no settings block.
  const Case cases[] = {
      {{{"pbk", "PUB"}, {"sni", "r.example"}},
       R"({"network":"tcp","security":"reality","realitySettings":{"show":false,"serverName":"r.example",)"
       R"("fingerprint":"chrome","publicKey":"PUB"}})"},
      {{{"security", "reality"},
        {"pbk", "PUB"},
        {"host", "h.example"},
        {"sid", "ab12"},
        {"spiderX", "/s"},
        {"fp", "firefox"}},
       R"({"network":"tcp","security":"reality","realitySettings":{"show":false,"serverName":"h.example",)"
       R"("fingerprint":"firefox","publicKey":"PUB","shortId":"ab12","spiderX":"/s"}})"},
      {{{"security", "TLS"}},
       R"({"network":"tcp","security":"tls","tlsSettings":{"fingerprint":"chrome","allowInsecure":false}})"},
      {{{"security", "tls"}, {"host", "h.example"}, {"alpn", "h2, http/1.1"}, {"allowInsecure", true}},
       R"({"network":"tcp","security":"tls","tlsSettings":{"serverName":"h.example","fingerprint":"chrome",)"
       R"("allowInsecure":true,"alpn":["h2","http/1.1"]}})"},
      {{{"security", "tls"},
        {"sni", "s.example"},
        {"host", "h.example"},
        {"alpn", "h2 http/1.1,,h3"},
        {"allowInsecure", "false"}},
       R"({"network":"tcp","security":"tls","tlsSettings":{"serverName":"s.example","fingerprint":"chrome",)"
       R"("allowInsecure":false,"alpn":["h2","http/1.1","h3"]}})"},
      {{{"security", "none"}, {"pbk", "PUB"}}, R"({"network":"tcp","security":"none"})"},
      {{{"security", "xtls"}}, R"({"network":"tcp","security":"xtls"})"},
  };
  for (const auto& c : cases) {
    auto r = build_stream_settings(vless(c.fields));
    ASSERT_TRUE(r.ok()) << c.fields.dump() << ": " << r.error();
    EXPECT_EQ(r->dump(), c.stream) << c.fields.dump();
  }
}

// The flow goes with the transport: it is kept over tcp and raw and dropped over ws and grpc,
// where the node still builds.
TEST(XrayConfig, VlessFlowOnlyOverTcpAndRaw) {
  struct Case {
    const char* flow;
    const char* network;
    bool kept;
  };
  // "none" in either case and an empty flow count as no flow, even over tcp.
  const Case cases[] = {
      {"xtls-rprx-vision", "tcp", true},
      {"xtls-rprx-vision", "raw", true},
      {"xtls-rprx-vision", "ws", false},
      {"xtls-rprx-vision", "grpc", false},
      {"none", "tcp", false},
      {"NONE", "tcp", false},
      {"", "tcp", false},
  };
  for (const auto& c : cases) {
    auto r = build_vless_user(vless({{"flow", c.flow}}), c.network);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->contains("flow"), c.kept) << c.flow << " over " << c.network;
    // The full text is compared just for kept rows, as the expected string has the flow in it.
    if (c.kept) {
      EXPECT_EQ(r->dump(),
                std::string(R"({"id":")") + kUuid + R"(","encryption":"none","flow":")" + c.flow + "\"}");
    }
  }
  // A REALITY node moved to ws loses its flow in the whole outbound too.
  json node = vless({{"pbk", "PUB"}, {"sni", "r.example"}, {"flow", "xtls-rprx-vision"}, {"type", "ws"}});
  auto cfg = xray_tree(node);
  ASSERT_TRUE(cfg.ok());
  const json& out = (*cfg)["outbounds"][0];
  EXPECT_FALSE(out["settings"]["vnext"][0]["users"][0].contains("flow"));
  // The default path shows that the ws settings were written, so the flow went missing because of
  // the transport and not because the node fell back to tcp.
  EXPECT_EQ(out["streamSettings"]["wsSettings"]["path"], "/");
}

TEST(XrayConfig, VmessUser) {
  struct Case {
    json fields;
    long long alter_id;
    const char* security;
  };
  // A cipher of "NONE" becomes "auto" here, whereas the sing-box builder keeps "none". Other
  // ciphers are lowered. An alterId that is negative or not a number ends as 0, and 2.9 is cut to
  // 2.
  const Case cases[] = {
      {json::object(), 0, "auto"},
      {{{"alterId", 4}, {"cipher", "NONE"}}, 4, "auto"},
      {{{"alterId", "2"}, {"cipher", "AES-128-gcm"}}, 2, "aes-128-gcm"},
      {{{"alterId", -3}, {"cipher", "zero"}}, 0, "zero"},
      {{{"alterId", "many"}}, 0, "auto"},
      {{{"alterId", 2.9}}, 2, "auto"},
      {{{"alterId", -2.5}}, 0, "auto"},
  };
  for (const auto& c : cases) {
    auto r = build_vmess_user(vless(c.fields));
    ASSERT_TRUE(r.ok());
    // The expected object lists its members in the order the builder writes them, since the dumps
    // are compared as text.
    EXPECT_EQ(r->dump(), json({{"id", kUuid}, {"alterId", c.alter_id}, {"security", c.security}}).dump())
        << c.fields.dump();
  }
  // Checks the whole outbound as well: the protocol name and the stream settings must follow the
  // node, not just the user entry.
  auto cfg = xray_tree(vless({{"proto", "vmess"}, {"type", "ws"}}));
  ASSERT_TRUE(cfg.ok());
  const json& out = (*cfg)["outbounds"][0];
  EXPECT_EQ(out["protocol"], "vmess");
  EXPECT_EQ(out["settings"]["vnext"][0]["users"][0]["alterId"], 0);
  EXPECT_EQ(out["streamSettings"]["network"], "ws");
}

TEST(XrayConfig, TrojanAndShadowsocksSettings) {
  // No password is given, so the id is expected in its place.
  auto trojan = server_settings("trojan", vless({{"id", "from-id"}}), "t.example", 8443);
  ASSERT_TRUE(trojan.ok());
  EXPECT_EQ(trojan->dump(), R"({"servers":[{"address":"t.example","port":8443,"password":"from-id"}]})");
  // vless() brings an id along, so this shows that a password wins when both are there.
  auto trojan_pw = server_settings("trojan", vless({{"password", "pw"}}), "t.example", 1);
  EXPECT_EQ((*trojan_pw)["servers"][0]["password"], "pw");

  // Starts from a node with nothing but a password, so the cipher method has to come from the
  // default, aes-256-gcm.
  auto ss = server_settings("shadowsocks", json{{"password", "pw"}}, "s.example", 8388);
  ASSERT_TRUE(ss.ok());
  EXPECT_EQ(ss->dump(),
            R"({"servers":[{"address":"s.example","port":8388,"password":"pw","method":"aes-256-gcm"}]})");
  // The id stands in for the password here as it does for trojan, and a given method replaces the
  // default.
  auto ss_method =
      server_settings("shadowsocks", json{{"id", "pw"}, {"method", "chacha20-ietf-poly1305"}}, "s", 1);
  EXPECT_EQ((*ss_method)["servers"][0]["method"], "chacha20-ietf-poly1305");
  EXPECT_EQ((*ss_method)["servers"][0]["password"], "pw");
}

// Plain tcp or raw without security needs no stream settings, so they are left out whole. Another
// transport, TLS or a REALITY key brings them back.
TEST(XrayConfig, ShadowsocksStreamOnlyWhenItCarriesSomething) {
  struct Case {
    json fields;
    bool has_stream;
  };
  const Case cases[] = {
      {json::object(), false},       {{{"type", "raw"}}, false},
      {{{"type", "ws"}}, true},      {{{"type", "grpc"}}, true},
      {{{"security", "tls"}}, true}, {{{"pbk", "PUB"}, {"sni", "r.example"}}, true},
  };
  for (const auto& c : cases) {
    // Built without vless(), so there is no id and no "type" that could influence the result.
    json node = {{"ip", "198.51.100.2"}, {"port", 8388}, {"proto", "shadowsocks"}, {"password", "pw"}};
    node.update(c.fields);
    auto r = xray_tree(node);
    ASSERT_TRUE(r.ok()) << r.error();
    const json& out = (*r)["outbounds"][0];
    EXPECT_EQ(out["protocol"], "shadowsocks");
    // Asks with contains() on the parsed tree, because outbound_part would throw for the rows
    // without a stream.
    EXPECT_EQ(out.contains("streamSettings"), c.has_stream) << c.fields.dump();
  }
}

TEST(XrayConfig, RulesAndDnsFollowTheSwitches) {
  // Present in each row, whatever the switches say, and first in the list.
  const std::string localhost = R"({"type":"field","outboundTag":"direct","domain":["localhost"]})";
  const std::string turbo =
      R"({"type":"field","outboundTag":"direct","ip":["127.0.0.0/8","10.0.0.0/8","172.16.0.0/12",)"
      R"("192.168.0.0/16","169.254.0.0/16","::1/128","fc00::/7","fe80::/10"]})";
  // Sends port 53 out directly. Xray takes the first rule that matches, so this one has to stand
  // before the kill switch rule, which would match the same traffic.
  const std::string dns = R"({"type":"field","port":"53","network":"tcp,udp","outboundTag":"direct"})";
  // Matches tcp and udp traffic of whatever kind, so it must come last: a rule placed after it
  // would not be reached.
  const std::string kill = R"({"type":"field","network":"tcp,udp","outboundTag":"proxy"})";
  struct Case {
    bool dns_leak, kill_switch, turbo;
    std::string rules;
  };
  // Each switch is tried alone as well as with the others, which shows that it adds its own rule
  // and leaves the order of the rest unchanged.
  const Case cases[] = {
      {false, false, false, "[" + localhost + "]"},
      {true, true, true, "[" + localhost + "," + turbo + "," + dns + "," + kill + "]"},
      {true, false, false, "[" + localhost + "," + dns + "]"},
      {false, true, false, "[" + localhost + "," + kill + "]"},
      {false, false, true, "[" + localhost + "," + turbo + "]"},
  };
  for (const auto& c : cases) {
    auto r = xray_tree(vless(), c.dns_leak, c.kill_switch, c.turbo);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)["routing"]["rules"].dump(), c.rules);
    EXPECT_EQ((*r)["routing"]["domainStrategy"], "AsIs");
    // The switch works in two places: on, it adds the port 53 rule and leaves out the "dns" block;
    // off, it drops the rule and writes the block with "localhost" as the server.
    if (c.dns_leak) {
      EXPECT_FALSE(r->contains("dns"));
    } else {
      EXPECT_EQ((*r)["dns"].dump(), R"({"servers":["localhost"]})");
    }
  }
  // The switches default to on.
  EXPECT_EQ((*xray_tree(vless()))["routing"]["rules"].size(), 4u);
}

TEST(XrayConfig, WholeTreeForARealityNode) {
  test::TempDir dir;
  // Has to come before the build, because the path of the error log in the configuration is taken
  // from the data directory.
  set_data_dir(dir.path());
  // "name" and "unknown" have no counterpart in the expected text: fields the builder does not use
  // must not leak into the configuration or make it fail.
  json node = vless({{"name", "Тест"},
                     {"flow", "xtls-rprx-vision"},
                     {"pbk", "PUB"},
                     {"sid", "0123abcd"},
                     {"sni", "r.example"},
                     {"fp", "chrome"},
                     {"type", "tcp"},
                     {"unknown", "kept"}});
  // Just the kill switch is on, so the rules are the localhost one and the catch-all, and the
  // "dns" block is present.
  auto r = build_xray_config(node, false, true, false);
  ASSERT_TRUE(r.ok());
  // "LOG" holds the place of the log path, which is known only at run time.
  json expected = json::parse(R"({
    "log": {"loglevel": "warning", "access": "none", "error": "LOG"},
    "inbounds": [
      {"tag": "http-in", "listen": "127.0.0.1", "port": 41089, "protocol": "http",
       "settings": {"allowTransparent": false, "userLevel": 0},
       "sniffing": {"enabled": true, "destOverride": ["http", "tls"], "routeOnly": false}},
      {"tag": "socks-in", "listen": "127.0.0.1", "port": 41088, "protocol": "socks",
       "settings": {"auth": "noauth", "udp": true, "userLevel": 0},
       "sniffing": {"enabled": true, "destOverride": ["http", "tls"], "routeOnly": false}}
    ],
    "outbounds": [
      {"tag": "proxy", "protocol": "vless",
       "settings": {"vnext": [{"address": "203.0.113.7", "port": 443,
         "users": [{"id": "6a8b1b3e-1111-2222-3333-444455556666", "encryption": "none",
                    "flow": "xtls-rprx-vision"}]}]},
       "streamSettings": {"network": "tcp", "security": "reality",
         "realitySettings": {"show": false, "serverName": "r.example", "fingerprint": "chrome",
                             "publicKey": "PUB", "shortId": "0123abcd"}}},
      {"tag": "direct", "protocol": "freedom", "settings": {"domainStrategy": "AsIs"}},
      {"tag": "block", "protocol": "blackhole", "settings": {"response": {"type": "http"}}}
    ],
    "routing": {"domainStrategy": "AsIs", "rules": [
      {"type": "field", "outboundTag": "direct", "domain": ["localhost"]},
      {"type": "field", "network": "tcp,udp", "outboundTag": "proxy"}]},
    "dns": {"servers": ["localhost"]}
  })");
  // Assigned in the tree and not pasted into the literal, so that dump() escapes the characters of
  // the path, such as backslashes on Windows. Replacing the value leaves the member where it was.
  expected["log"]["error"] = path_text(dir.path() / XRAY_LOG_FILE);
  // Compares the text and not the trees, so indentation and member order are pinned along with the
  // values.
  EXPECT_EQ(*r, expected.dump(2));
}

}  // namespace
}  // namespace korvi
