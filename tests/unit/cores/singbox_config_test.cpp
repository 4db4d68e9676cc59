/*
 * Checks the sing-box configuration built from a node, and the error text when the node is
 * refused. A row's fields are laid over a working node, the whole configuration is built and
 * parsed back, and its first outbound is compared with an exact string. Members keep their
 * insertion order in these dumps, so a reordered, added or dropped member fails a row. The last
 * test compares the complete indented text instead. Rows share no state, so one can be added or
 * changed without touching the others.
 */
#include "cores/singbox_config.h"

#include <gtest/gtest.h>

namespace korvi {

using app::json;
using cores::ConfigError, cores::ConfigResult, cores::ERR_BAD_PORT, cores::ERR_HYSTERIA2_NO_PASSWORD,
    cores::ERR_NO_ADDRESS, cores::ERR_SINGBOX_BAD_UUID, cores::ERR_SS_NO_PASSWORD,
    cores::ERR_TROJAN_NO_PASSWORD, cores::build_singbox_config;
namespace {

// Serves twice: as a valid id for VLESS and VMess, and as the password where a row gives none. The
// shadowsocks row expects it back as "password".
const char* kUuid = "6a8b1b3e-1111-2222-3333-444455556666";

// Sets no "proto", so the rows that name none also show that VLESS is the default.
json node_with(json fields) {
  json n = {{"ip", "203.0.113.7"}, {"port", 443}, {"id", kUuid}};
  n.update(fields);
  return n;
}

// The node's outbound, read back from the whole configuration.
ConfigResult<json> build_singbox_outbound(const json& node) {
  // Goes through the full builder, so the outbound is seen as it stands in the finished text. An
  // error is passed on with its text unchanged for the caller to compare.
  auto r = build_singbox_config(node);
  if (!r) return ConfigError{r.error()};
  return json::parse(*r)["outbounds"][0];
}

// Several rows carry a later fault too, which shows the order: address, then port, then the
// credentials of the protocol. The "port" row, for example, has neither a password nor an id, yet
// reports the port.
TEST(SingboxConfig, ErrorsInCheckingOrder) {
  struct Case {
    const char* name;
    json node;
    const char* text;
  };
  // The first row is written out in full because node_with would give it an address. The password
  // rows blank the id as well, since a filled id would be taken as the password.
  const Case cases[] = {
      {"no address", {{"port", "x"}, {"proto", "hysteria2"}}, ERR_NO_ADDRESS},
      {"port", node_with({{"port", "abc"}, {"proto", "hysteria2"}, {"id", ""}}), ERR_BAD_PORT},
      {"hysteria2 password", node_with({{"proto", "hysteria2"}, {"id", ""}}), ERR_HYSTERIA2_NO_PASSWORD},
      {"vless id", node_with({{"id", "not-a-uuid"}}), ERR_SINGBOX_BAD_UUID},
      {"vmess id", node_with({{"proto", "vmess"}, {"id", ""}}), ERR_SINGBOX_BAD_UUID},
      {"trojan", node_with({{"proto", "trojan"}, {"id", ""}}), ERR_TROJAN_NO_PASSWORD},
      {"shadowsocks", node_with({{"proto", "shadowsocks"}, {"id", ""}, {"password", ""}}),
       ERR_SS_NO_PASSWORD},
  };
  for (const auto& c : cases) {
    auto outbound = build_singbox_outbound(c.node);
    ASSERT_FALSE(outbound.ok()) << c.name;
    EXPECT_EQ(outbound.error(), c.text) << c.name;
    // Asks the builder directly too, so the text is pinned without the helper in between.
    EXPECT_EQ(build_singbox_config(c.node).error(), c.text) << c.name;
  }
  // REALITY gaps are left to the core here.
  auto reality = build_singbox_outbound(node_with({{"security", "reality"}}));
  ASSERT_TRUE(reality.ok());
  // The missing names come out as empty strings. The server address is not used for server_name
  // here, unlike in the hysteria2 outbound.
  EXPECT_EQ((*reality)["tls"].dump(),
            R"({"enabled":true,"server_name":"","utls":{"enabled":true,"fingerprint":"chrome"},)"
            R"("reality":{"enabled":true,"public_key":"","short_id":""}})");
}

// The tls block is present in each row, even without "security", and a "type" of ws adds no
// transport.
TEST(SingboxConfig, Hysteria2Outbound) {
  struct Case {
    json fields;
    const char* outbound;
  };
  // Shows the fallbacks: the id for a missing password, the server address for a missing sni, "h3"
  // for a missing alpn. The obfs block depends on obfs_password: with it the type defaults to
  // "salamander", and without it an "obfs" name alone writes nothing. The text "false" reads as
  // false.
  const Case cases[] = {
      {{{"password", "pw"}},
       R"({"type":"hysteria2","tag":"proxy","server":"203.0.113.7","server_port":443,"password":"pw",)"
       R"("tls":{"enabled":true,"insecure":false,"server_name":"203.0.113.7","alpn":["h3"]}})"},
      {{{"id", "from-id"},
        {"obfs_password", "ob"},
        {"sni", "h.example"},
        {"insecure", true},
        {"alpn", "h3, h2"},
        {"type", "ws"},
        {"security", "tls"}},
       R"({"type":"hysteria2","tag":"proxy","server":"203.0.113.7","server_port":443,"password":"from-id",)"
       R"("obfs":{"type":"salamander","password":"ob"},)"
       R"("tls":{"enabled":true,"insecure":true,"server_name":"h.example","alpn":["h3","h2"]}})"},
      {{{"password", "pw"}, {"obfs", "other"}, {"obfs_password", "ob"}, {"insecure", "false"}},
       R"({"type":"hysteria2","tag":"proxy","server":"203.0.113.7","server_port":443,"password":"pw",)"
       R"("obfs":{"type":"other","password":"ob"},)"
       R"("tls":{"enabled":true,"insecure":false,"server_name":"203.0.113.7","alpn":["h3"]}})"},
      {{{"password", "pw"}, {"obfs", "salamander"}},
       R"({"type":"hysteria2","tag":"proxy","server":"203.0.113.7","server_port":443,"password":"pw",)"
       R"("tls":{"enabled":true,"insecure":false,"server_name":"203.0.113.7","alpn":["h3"]}})"},
  };
  for (const auto& c : cases) {
    json node = node_with(c.fields);
    // Set after the merge, so the rows need not repeat it.
    node["proto"] = "hysteria2";
    auto r = build_singbox_outbound(node);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->dump(), c.outbound) << c.fields.dump();
  }
}

TEST(SingboxConfig, OutboundPerProtocolSecurityAndTransport) {
  struct Case {
    json fields;
    const char* outbound;
  };
  // The start shared by the VLESS rows. It is left open: a row adds its own members, with their
  // leading comma, and the closing brace.
  const std::string head =
      R"({"type":"vless","tag":"proxy","server":"203.0.113.7","server_port":443,"uuid":")" +
      std::string(kUuid) + R"(","packet_encoding":"xudp")";
  // Has no leading comma, because it follows the flow in one row and the head directly in another.
  const std::string reality =
      R"("tls":{"enabled":true,"server_name":"r.example","utls":{"enabled":true,"fingerprint":"chrome"},)"
      R"("reality":{"enabled":true,"public_key":"PUB","short_id":"ab"}})";
  // No "security" here: the public key alone turns REALITY on.
  const std::string reality_node = R"({"pbk":"PUB","sid":"ab","sni":"r.example","flow":"xtls-rprx-vision"})";
  struct Row {
    json fields;
    std::string outbound;
  };
  // Over ws with TLS the host doubles as the server name. A flow of "none" is left out, and xhttp
  // and splithttp add no transport. An alterId of "7" is read as 7, -1 becomes 0 and 2.9 becomes
  // 2, as port 8443.7 becomes 8443. The shadowsocks row has an empty "ip", so "address" is used.
  const Row rows[] = {
      {json::parse(reality_node), head + R"(,"flow":"xtls-rprx-vision",)" + reality + "}"},
      {[&] {
         // Reuses the REALITY node to show that its flow is dropped over grpc: the expected text
         // goes from the head straight to the tls block.
         json f = json::parse(reality_node);
         f["type"] = "grpc";
         f["serviceName"] = "svc";
         return f;
       }(),
       head + "," + reality + R"(,"transport":{"type":"grpc","service_name":"svc"}})"},
      {{{"flow", "none"}, {"type", "xhttp"}}, head + "}"},
      {{{"type", "splithttp"}}, head + "}"},
      {{{"type", "raw"}, {"flow", "xtls-rprx-vision"}}, head + R"(,"flow":"xtls-rprx-vision"})"},
      {{{"type", "ws"}, {"host", "w.example"}, {"security", "tls"}},
       head +
           R"(,"tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"},"server_name":"w.example"},)" +
           R"("transport":{"type":"ws","path":"/","headers":{"Host":"w.example"}}})"},
      {{{"type", "ws"}, {"path", "/p"}}, head + R"(,"transport":{"type":"ws","path":"/p"}})"},
      {{{"security", "tls"}, {"fp", "ios"}, {"alpn", "h2,http/1.1"}},
       head +
           R"(,"tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"ios"},"alpn":["h2","http/1.1"]}})"},
      {{{"type", "httpupgrade"}, {"host", "u.example"}},
       head + R"(,"transport":{"type":"httpupgrade","path":"/","host":"u.example"}})"},
      {{{"type", "h2c"}, {"host", "a.example, b.example"}},
       head + R"(,"transport":{"type":"http","path":"/","host":["a.example","b.example"]}})"},
      {{{"proto", "vmess"}, {"cipher", "none"}, {"alterId", "7"}},
       R"({"type":"vmess","tag":"proxy","server":"203.0.113.7","server_port":443,"uuid":")" +
           std::string(kUuid) + R"(","alter_id":7,"security":"none"})"},
      {{{"proto", "vmess"}, {"alterId", -1}},
       R"({"type":"vmess","tag":"proxy","server":"203.0.113.7","server_port":443,"uuid":")" +
           std::string(kUuid) + R"(","alter_id":0,"security":"auto"})"},
      {{{"proto", "vmess"}, {"alterId", 2.9}, {"port", 8443.7}},
       R"({"type":"vmess","tag":"proxy","server":"203.0.113.7","server_port":8443,"uuid":")" +
           std::string(kUuid) + R"(","alter_id":2,"security":"auto"})"},
      {{{"proto", "trojan"}, {"password", "pw"}, {"security", "tls"}, {"sni", "t.example"}},
       R"({"type":"trojan","tag":"proxy","server":"203.0.113.7","server_port":443,"password":"pw",)"
       R"("tls":{"enabled":true,"utls":{"enabled":true,"fingerprint":"chrome"},"server_name":"t.example"}})"},
      {{{"proto", "shadowsocks"}, {"ip", ""}, {"address", "s.example"}, {"port", "8388"}},
       R"({"type":"shadowsocks","tag":"proxy","server":"s.example","server_port":8388,"method":"aes-256-gcm",)"
       R"("password":")" +
           std::string(kUuid) + R"("})"},
  };
  for (const auto& c : rows) {
    auto r = build_singbox_outbound(node_with(c.fields));
    ASSERT_TRUE(r.ok()) << c.fields.dump() << ": " << r.error();
    // Rows have no names, so the fields are printed to tell which one failed.
    EXPECT_EQ(r->dump(), c.outbound) << c.fields.dump();
  }
}

// Plain trojan without "security", so its outbound has no tls member.
TEST(SingboxConfig, WholeTree) {
  auto r = build_singbox_config(node_with({{"proto", "trojan"}, {"password", "pw"}}));
  ASSERT_TRUE(r.ok());
  // Parsed and dumped again below, so the line breaks in this literal do not matter but the order
  // of its members does.
  json expected = json::parse(R"({
    "log": {"level": "warn", "timestamp": true},
    "dns": {"servers": [{"type": "https", "tag": "dns-remote", "server": "1.1.1.1", "detour": "proxy"}],
            "final": "dns-remote", "strategy": "prefer_ipv4"},
    "inbounds": [{"type": "tun", "tag": "tun-in", "address": ["172.19.0.1/30", "fdfe:dcba:9876::1/126"],
                  "mtu": 9000, "auto_route": true, "strict_route": true, "stack": "mixed"}],
    "outbounds": [
      {"type": "trojan", "tag": "proxy", "server": "203.0.113.7", "server_port": 443, "password": "pw"},
      {"type": "direct", "tag": "direct"},
      {"type": "block", "tag": "block"}],
    "route": {"auto_detect_interface": true, "rules": [
      {"action": "sniff"},
      {"protocol": "dns", "action": "hijack-dns"},
      {"ip_cidr": ["10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.0/8", "169.254.0.0/16",
                   "100.64.0.0/10", "224.0.0.0/4", "fc00::/7", "fe80::/10", "::1/128"],
       "outbound": "direct"}],
      "final": "proxy"}
  })");
  // Also pins the default layout, which is the two-space indented one.
  EXPECT_EQ(*r, expected.dump(2));
}

}  // namespace
}  // namespace korvi
