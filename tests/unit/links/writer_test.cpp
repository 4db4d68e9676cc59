/*
 * Compares the links and captions built from JSON nodes with exact expected text. Most cases are
 * rows of two tables: a row holds a node as JSON text, node() parses it, and the link builder or
 * the caption function turns it into the string to compare. VMess links are tested apart, because
 * their payload is Base64 and must be decoded before its fields can be read. One more test feeds
 * in malformed nodes and asks only for a non-empty result. The tests share no state, so they can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "nodes/base64.h"
#include "nodes/link_writer.h"
#include "nodes/protocol_label.h"
#include "test_support/case_name.h"

namespace korvi {

using app::json;
using nodes::base64_decode_link, nodes::build_vless_uri, nodes::protocol_label;
namespace {

// parse() throws on invalid JSON, so a typo in a case fails that test instead of passing as an
// empty node.
json node(const char* text) {
  return json::parse(text);
}

std::string vmess_json(const std::string& link) {
  EXPECT_EQ(link.rfind("vmess://", 0), 0u) << link;
  return base64_decode_link(link.substr(8)).value_or("<not base64>");
}

// The node's keys stand in another order than the link's parameters, so the order has to come from
// the builder. "TCP" becomes tcp, pbk without a security field gives security=reality, the blank
// host and the empty mode leave no parameter, and the unknown "x" is dropped. The name is
// percent-encoded as UTF-8, with a space as %20 and "/" as %2F.
TEST(Writer, VlessLinkParametersInOrder) {
  EXPECT_EQ(build_vless_uri(node(R"({"name":"Мой узел/1","ip":"h.com","port":8443,
      "id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b","proto":"vless","sni":"s.com","pbk":"K-y_","sid":"ab",
      "fp":"chrome","flow":"xtls-rprx-vision","type":"TCP","host":" ","spiderX":"/","mode":"","x":"y"})")),
            "vless://1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b@h.com:8443?type=tcp&security=reality&sni=s.com"
            "&fp=chrome&pbk=K-y_&sid=ab&spx=%2F&flow=xtls-rprx-vision"
            "#%D0%9C%D0%BE%D0%B9%20%D1%83%D0%B7%D0%B5%D0%BB%2F1");
}

// Both pointers refer to string literals, which live for the whole run, so cases can be copied
// freely.
struct LinkCase {
  const char* node;
  const char* link;
};

class WriterLinks : public ::testing::TestWithParam<LinkCase> {};

// The builder is not limited to VLESS: it chooses the scheme by "proto", and a node without that
// field gives a vless link.
TEST_P(WriterLinks, ExactLink) {
  EXPECT_EQ(build_vless_uri(node(GetParam().node)), GetParam().link);
}

// A missing port or port 0 becomes 443, the text "8443" is accepted as a number, and an IPv6 host
// gets brackets. Trojan prefers the password to the id and falls back to the id. For Shadowsocks
// the part before "@" is Base64 of method:password: the node with id "a>?" and no method encodes
// "aes-256-gcm:a>?". An empty obfs_password drops the obfs parameter as well.
INSTANTIATE_TEST_SUITE_P(
    Nodes, WriterLinks,
    ::testing::Values(
        // flow only over tcp/raw, never "none"
        LinkCase{R"({"id":"u","ip":"h","flow":"xtls-rprx-vision","type":"ws","name":"n"})",
                 "vless://u@h:443?type=ws&security=none#n"},
        LinkCase{R"({"id":"u","ip":"h","flow":"xtls-rprx-vision","type":"raw","name":"n"})",
                 "vless://u@h:443?type=raw&security=none&flow=xtls-rprx-vision#n"},
        LinkCase{R"({"id":"u","ip":"h","flow":"NONE","name":"n"})",
                 "vless://u@h:443?type=tcp&security=none#n"},
        LinkCase{R"({"id":"u","ip":"h","path":"/ws?ed=64","type":"ws","security":"TLS","name":"n"})",
                 "vless://u@h:443?type=ws&security=tls&path=%2Fws%3Fed%3D64#n"},
        // no name nor country: the host is the label; a country comes before the host
        LinkCase{R"({"id":"u","ip":"h.com","port":"8443"})",
                 "vless://u@h.com:8443?type=tcp&security=none#h.com"},
        LinkCase{
            R"({"id":"u","ip":"h.com","port":0,"country":"Германия"})",
            "vless://u@h.com:443?type=tcp&security=none#%D0%93%D0%B5%D1%80%D0%BC%D0%B0%D0%BD%D0%B8%D1%8F"},
        LinkCase{R"({"id":"u","ip":"2001:db8::1","port":8443,"name":"v6"})",
                 "vless://u@[2001:db8::1]:8443?type=tcp&security=none#v6"},
        LinkCase{
            R"({"proto":"Trojan","password":"p@ss w","id":"x","ip":"t.com","type":"grpc","security":"tls",
                    "serviceName":"g","alpn":"h2,http/1.1","name":"T"})",
            "trojan://p%40ss%20w@t.com:443?type=grpc&security=tls&serviceName=g&alpn=h2%2Chttp%2F1.1#T"},
        LinkCase{R"({"proto":"trojan","id":"only-id","ip":"t.com","name":"T"})",
                 "trojan://only-id@t.com:443?type=tcp&security=none#T"},
        LinkCase{R"({"proto":"shadowsocks","password":"pass","method":"chacha20-ietf-poly1305","ip":"s.com",
                    "port":8388,"name":"S"})",
                 "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYXNz@s.com:8388#S"},
        // URL-safe alphabet without fill: "_" where the standard one has "/"
        LinkCase{R"({"proto":"shadowsocks","id":"a>?","ip":"s.com"})",
                 "ss://YWVzLTI1Ni1nY206YT4_@s.com:443#s.com"},
        LinkCase{
            R"({"proto":"hysteria2","password":"p w","ip":"y.com","port":8443,"sni":"s","obfs":"salamander",
                    "obfs_password":"o","insecure":true,"alpn":"h3","name":"Y"})",
            "hysteria2://p%20w@y.com:8443?sni=s&obfs=salamander&obfs-password=o&insecure=1&alpn=h3#Y"},
        LinkCase{R"({"proto":"hysteria2","id":"pw","ip":"y.com","obfs":"salamander","obfs_password":"",
                    "insecure":false})",
                 "hysteria2://pw@y.com:443#y.com"},
        // a hand-edited text "false" must not switch the certificate check off in the link
        LinkCase{R"({"proto":"hysteria2","id":"pw","ip":"y.com","insecure":"false"})",
                 "hysteria2://pw@y.com:443#y.com"},
        LinkCase{R"({"proto":"hysteria2","id":"pw","ip":"y.com","insecure":"True"})",
                 "hysteria2://pw@y.com:443?insecure=1#y.com"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
      // Links contain characters such as ":" and "/", which gtest does not accept in a test name,
      // and names within a suite must differ, so the helper gets both the text and the index.
      return test::case_name(info.param.link, info.index);
    });

// The payload is compared as text, not as parsed JSON, so the key order and the spaces after ":"
// and "," are checked too. Numbers turn into texts: port 8443 is written as "8443" and alterId 2
// as "2". The empty name gives way to the country in "ps".
TEST(Writer, VmessJsonLayout) {
  std::string link = build_vless_uri(node(R"({"proto":"vmess","name":"","country":"Нидерланды","ip":"v.com",
      "port":8443,"id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b","alterId":2,"type":"ws","security":"tls",
      "host":"h","path":"/p","sni":"s","alpn":"h2"})"));
  EXPECT_EQ(
      vmess_json(link),
      R"({"v": "2", "ps": "Нидерланды", "add": "v.com", "port": "8443", "id": "1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b", "aid": "2", "net": "ws", "type": "none", "host": "h", "path": "/p", "tls": "tls", "sni": "s", "alpn": "h2", "fp": ""})");
  // A VMess link carries its name inside the payload, so no "#" part may follow.
  EXPECT_EQ(link.find('#'), std::string::npos);

  // REALITY is not written as tls; a node without names is shown by its host.
  std::string bare =
      build_vless_uri(node(R"({"proto":"vmess","ip":"v.com","security":"reality","fp":"chrome"})"));
  // Keys without a value are still written, as empty texts. The defaults are port "443", aid "0"
  // and net "tcp".
  EXPECT_EQ(
      vmess_json(bare),
      R"({"v": "2", "ps": "v.com", "add": "v.com", "port": "443", "id": "", "aid": "0", "net": "tcp", "type": "none", "host": "", "path": "", "tls": "", "sni": "", "alpn": "", "fp": "chrome"})");
}

// Covers top-level values that are not objects, fields of the wrong type, and numbers out of range
// such as port 1e300. An exception would fail the test too, so the builder and the caption
// function have to cope with such nodes without throwing.
TEST(Writer, NeverFailsOnOddNodes) {
  for (const char* text : {R"({})", R"(null)", R"([1,2])", R"({"port":"abc","alterId":[1],"proto":5})",
                           R"({"proto":"vmess","port":1e300,"alterId":-3})"}) {
    EXPECT_FALSE(build_vless_uri(node(text)).empty()) << text;
    EXPECT_FALSE(protocol_label(node(text)).empty()) << text;
  }
}

struct LabelCase {
  const char* node;
  const char* label;
};

// gtest ties the parameter type to the fixture class, so the captions need a fixture of their own
// beside WriterLinks.
class Labels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(Labels, Caption) {
  EXPECT_EQ(protocol_label(node(GetParam().node)), GetParam().label);
}

// A caption joins protocol, security and transport; tcp and raw add nothing. A pbk alone is enough
// for REALITY, while the unknown security "xtls" shows as NONE. "ss" is not taken as a short form
// of "shadowsocks" and falls back to VLESS. Shadowsocks shows its method in capitals, or AEAD
// without one, and hysteria2 shows UDP even when security is tls.
INSTANTIATE_TEST_SUITE_P(
    Nodes, Labels,
    ::testing::Values(LabelCase{R"({"pbk":"k"})", "VLESS REALITY"},
                      LabelCase{R"({"pbk":"k","type":"h2c"})", "VLESS REALITY H2C"},
                      LabelCase{R"({"security":"TLS","type":"raw"})", "VLESS TLS"},
                      LabelCase{R"({"proto":"vmess","type":"ws"})", "VMESS NONE WS"},
                      LabelCase{R"({"proto":"trojan","security":"tls","type":"grpc"})", "TROJAN TLS gRPC"},
                      LabelCase{R"({"proto":"vless","security":"xtls","type":"splithttp"})",
                                "VLESS NONE XHTTP"},
                      LabelCase{R"({"type":"httpupgrade","security":"tls"})", "VLESS TLS UP"},
                      LabelCase{R"({"type":"H2"})", "VLESS NONE H2"},
                      LabelCase{R"({"type":"quic"})", "VLESS NONE QUIC"},
                      LabelCase{R"({"proto":"ss","method":"aes-128-gcm"})", "VLESS NONE"},
                      LabelCase{R"({"proto":"shadowsocks"})", "SS AEAD"},
                      LabelCase{R"({"proto":"Shadowsocks","method":"aes-256-gcm"})", "SS AES-256-GCM"},
                      LabelCase{R"({"proto":"hysteria2","security":"tls"})", "HYSTERIA2 UDP"}),
    [](const ::testing::TestParamInfo<LabelCase>& info) {
      return test::case_name(info.param.label, info.index);
    });

}  // namespace
}  // namespace korvi
