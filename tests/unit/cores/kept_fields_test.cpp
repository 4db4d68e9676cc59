// Node fields whose loss would keep a node from connecting: each reaches the configuration of
// every core that has it, and a core without it refuses the node with the reason.
#include <gtest/gtest.h>

#include "cores/config_error.h"
#include "cores/singbox_config.h"
#include "cores/xray_config.h"

namespace korvi {

using app::json;
using cores::ERR_KCP_TUN_MODE, cores::ERR_NO_ADDRESS, cores::ERR_REALITY_NO_PUBLIC_KEY,
    cores::ERR_TCP_HTTP_HEADER_TUN_MODE, cores::build_singbox_config, cores::build_xray_config;
namespace {

// Well-formed, because the VLESS and VMess rows must get past the id check. The trojan,
// shadowsocks and hysteria2 rows carry it too but set a password of their own, which wins over the
// id.
const char* kUuid = "6a8b1b3e-1111-2222-3333-444455556666";

// Starts from a VLESS node that builds as it stands, so a row states just the fields it is about.
// No "type" or "security" is set, which means plain tcp unless the row says otherwise.
json node_with(json fields) {
  json n = {{"ip", "203.0.113.7"}, {"port", 443}, {"id", kUuid}, {"proto", "vless"}};
  // A key that is already there is replaced, so {"proto", "vmess"} turns the base node into a
  // VMess one.
  n.update(fields);
  return n;
}

// One lookup in a built configuration. Index 0 in the pointers is the proxy outbound, the one made
// from the node.
struct Part {
  const char* name;
  json node;
  const char* pointer;  // into the configuration
  json expected;        // null: the member is absent
};

// Parses the built text again and looks up one place in it per row. A failed ASSERT leaves this
// function, so the rows after it are not run; a failed EXPECT lets them go on.
void expect_parts(const std::vector<Part>& parts, bool xray) {
  for (const auto& p : parts) {
    SCOPED_TRACE(p.name);
    auto built = xray ? build_xray_config(p.node) : build_singbox_config(p.node);
    ASSERT_TRUE(built.ok()) << built.error();
    const json tree = json::parse(*built);
    const json::json_pointer at(p.pointer);
    // A missing parent also counts as absent, so the pointer of a null row has to be spelled
    // exactly for the row to prove anything.
    if (p.expected.is_null()) {
      EXPECT_FALSE(tree.contains(at)) << tree.dump(2);
    } else {
      // Comes before the lookup because at() throws on a missing path.
      ASSERT_TRUE(tree.contains(at)) << tree.dump(2);
      // Compares the whole subtree, so an extra member fails the row as well as a wrong value.
      EXPECT_EQ(tree.at(at), p.expected);
    }
  }
}

TEST(KeptFields, XrayWritesThem) {
  // The lists come from comma-separated text: "/a,/b" gives two paths, and the space after the
  // comma in "one.example, two.example" is trimmed.
  const json http_header = json::parse(R"({"header": {"type": "http", "request": {
      "path": ["/a", "/b"], "headers": {"Host": ["one.example", "two.example"]}}}})");
  // "HTTP" matches in any case and, with no path or host, gives the path "/" and no headers.
  // Shadowsocks over plain tcp normally has no streamSettings; the header alone makes them appear.
  // The cipher is lowered to "chacha20-poly1305", and the fingerprint falls back to "chrome".
  expect_parts(
      {
          {"tcp http header",
           node_with({{"headerType", "http"}, {"host", "one.example, two.example"}, {"path", "/a,/b"}}),
           "/outbounds/0/streamSettings/tcpSettings", http_header},
          {"http header without path or host", node_with({{"headerType", "HTTP"}}),
           "/outbounds/0/streamSettings/tcpSettings",
           json::parse(R"({"header": {"type": "http", "request": {"path": ["/"]}}})")},
          {"header none is no header", node_with({{"headerType", "none"}}),
           "/outbounds/0/streamSettings/tcpSettings", nullptr},
          {"header over ws means nothing", node_with({{"headerType", "http"}, {"type", "ws"}}),
           "/outbounds/0/streamSettings/tcpSettings", nullptr},
          {"kcp header and seed",
           node_with({{"type", "kcp"}, {"headerType", "wechat-video"}, {"seed", "s3"}}),
           "/outbounds/0/streamSettings/kcpSettings",
           json::parse(R"({"header": {"type": "wechat-video"}, "seed": "s3"})")},
          {"shadowsocks with a header needs a stream",
           node_with({{"proto", "shadowsocks"}, {"password", "p"}, {"headerType", "http"}}),
           "/outbounds/0/streamSettings/tcpSettings/header/type", "http"},
          {"vmess cipher zero", node_with({{"proto", "vmess"}, {"cipher", "zero"}}),
           "/outbounds/0/settings/vnext/0/users/0/security", "zero"},
          {"vmess cipher chacha20", node_with({{"proto", "vmess"}, {"cipher", "Chacha20-Poly1305"}}),
           "/outbounds/0/settings/vnext/0/users/0/security", "chacha20-poly1305"},
          {"trojan reality keys",
           node_with({{"proto", "trojan"},
                      {"password", "p"},
                      {"security", "reality"},
                      {"sni", "r.example"},
                      {"pbk", "K"},
                      {"sid", "ab"},
                      {"spiderX", "/s"}}),
           "/outbounds/0/streamSettings/realitySettings",
           json::parse(
               R"({"show": false, "serverName": "r.example", "fingerprint": "chrome", "publicKey": "K",
                           "shortId": "ab", "spiderX": "/s"})")},
      },
      true);
}

TEST(KeptFields, SingboxWritesThem) {
  const json hy2 = {{"proto", "hysteria2"}, {"password", "p"}};
  const json ss = {{"proto", "shadowsocks"}, {"password", "p"}};
  // Takes the base by value, so hy2 and ss stay unchanged for the next row. Later fields win:
  // extra over base, base over the default node.
  auto with = [](json base, json extra) {
    base.update(extra);
    return node_with(base);
  };
  // A single port becomes a range with equal ends, 443 to "443:443", and the dash of 5000-6000
  // becomes a colon. The list does not replace server_port, which still comes from "port".
  expect_parts(
      {
          {"port list", with(hy2, {{"ports", "443, 5000-6000"}}), "/outbounds/0/server_ports",
           json::array({"443:443", "5000:6000"})},
          {"port kept beside the list", with(hy2, {{"ports", "443,5000-6000"}}), "/outbounds/0/server_port",
           443},
          {"no list", node_with(hy2), "/outbounds/0/server_ports", nullptr},
          {"obfs-local",
           with(ss, {{"plugin", "obfs-local"}, {"plugin_opts", "obfs=http;obfs-host=a.example"}}),
           "/outbounds/0/plugin_opts", "obfs=http;obfs-host=a.example"},
          {"simple-obfs is obfs-local", with(ss, {{"plugin", "simple-obfs"}}), "/outbounds/0/plugin",
           "obfs-local"},
          {"v2ray-plugin", with(ss, {{"plugin", "v2ray-plugin"}, {"plugin_opts", "tls;host=a.example"}}),
           "/outbounds/0/plugin", "v2ray-plugin"},
          {"vmess cipher as written", node_with({{"proto", "vmess"}, {"cipher", "zero"}}),
           "/outbounds/0/security", "zero"},
      },
      false);
}

// Without the field's equivalent the core would start and never reach the server, so the node
// is refused with what is missing; the first problem still decides.
TEST(KeptFields, CoresWithoutTheFieldRefuseTheNode) {
  // The singbox test above accepts this same plugin, so the refusal here belongs to the Xray
  // builder alone.
  const json ss_plugin = node_with({{"proto", "shadowsocks"}, {"password", "p"}, {"plugin", "obfs-local"}});
  EXPECT_EQ(build_xray_config(ss_plugin).error(),
            "Плагин obfs-local не поддерживается в режиме прокси — включите VPN (TUN)");
  // A copy, so that one node has two faults: the address is checked before the plugin, and its
  // error is the one returned.
  json no_address = ss_plugin;
  no_address.erase("ip");
  EXPECT_EQ(build_xray_config(no_address).error(), ERR_NO_ADDRESS);
  EXPECT_EQ(
      build_singbox_config(node_with({{"proto", "shadowsocks"}, {"password", "p"}, {"plugin", "kcptun"}}))
          .error(),
      "Плагин kcptun не поддерживается: VPN (TUN) знает obfs-local и v2ray-plugin");
  // With no "type" the node is tcp, where the header matters; the same header over ws is accepted
  // below.
  EXPECT_EQ(build_singbox_config(node_with({{"headerType", "http"}})).error(), ERR_TCP_HTTP_HEADER_TUN_MODE);
  // The transport alone is enough for the refusal, without a header or seed.
  EXPECT_EQ(build_singbox_config(node_with({{"type", "kcp"}})).error(), ERR_KCP_TUN_MODE);
  // A header other transports do not have changes nothing.
  EXPECT_TRUE(build_singbox_config(node_with({{"headerType", "http"}, {"type", "ws"}})).ok());
  // A REALITY node names what it lacks.
  EXPECT_EQ(
      build_xray_config(
          node_with({{"proto", "trojan"}, {"password", "p"}, {"security", "reality"}, {"sni", "r.example"}}))
          .error(),
      ERR_REALITY_NO_PUBLIC_KEY);
}

}  // namespace
}  // namespace korvi
