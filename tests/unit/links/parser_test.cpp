/*
 * Checks what parse_vless_uri makes of single links: the node that comes out, or that none does,
 * and what is logged on the way. The fixture holds a LogCapture, so the data folder is redirected
 * before a test body runs and the log starts empty. Two tables extend that fixture: one compares a
 * single field of an accepted link, the other expects no node and either silence or exactly one
 * log line. Further tests compare whole nodes with JSON, where the order of the fields counts as
 * much as their values.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "log_capture.h"
#include "nodes/base64.h"
#include "nodes/link_parser.h"
#include "test_support/case_name.h"

namespace korvi {

using app::json;
using nodes::FieldValue, nodes::base64_encode, nodes::parse_vless_uri;
namespace {

constexpr const char* kId = "1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b";

std::string vless(const std::string& rest) {
  return std::string("vless://") + kId + "@" + rest;
}
// Takes text and not a JSON object, so a case can encode what an object could not express, such as
// a raw tab inside a string.
std::string vmess(const std::string& json_text) {
  return "vmess://" + base64_encode(json_text);
}

class ParserTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so the log points at a new folder before
  // the body parses anything.
  test::LogCapture log;
};

TEST_F(ParserTest, VlessRealityLinkGivesEveryFieldInOrder) {
  // Several rules meet here: outer spaces and the case of the scheme do not matter, the host is
  // lowercased while sni keeps its capital, and unknown=1 leaves no trace. No security is given,
  // so the presence of pbk makes it reality.
  auto node = parse_vless_uri(
      "  VLESS://" + std::string(kId) +
      "@Example.COM:8443?type=tcp&pbk=PubKey_1&sid=ab12&sni=Site.com&flow=xtls-rprx-vision&spx=%2F"
      "&serviceName=svc&fp=firefox&unknown=1#My%20Node");
  ASSERT_TRUE(node);
  json expected = json::parse(R"({"name":"My Node","ip":"example.com","port":8443,
    "id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b","proto":"vless","sni":"Site.com","pbk":"PubKey_1",
    "sid":"ab12","fp":"firefox","flow":"xtls-rprx-vision","type":"tcp","security":"reality","host":"",
    "path":"","serviceName":"svc","mode":"","alpn":"","spiderX":"/"})");
  // The query gives pbk and sid before sni, yet the node has sni first: the reader's own field
  // order applies, not that of the link.
  EXPECT_EQ(*node, expected);
}

struct FieldCase {
  std::string link;
  const char* field;
  json value;
};

// WithParamInterface adds the case to a fixture that already derives from Test; TestWithParam
// would bring in a second Test base.
class ParserFields : public ParserTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(ParserFields, FieldValue) {
  const auto& c = GetParam();
  auto node = parse_vless_uri(c.link);
  ASSERT_TRUE(node) << c.link;
  EXPECT_EQ((*node)[c.field], c.value) << c.link;
}

// A path is decoded twice: %252Fws becomes %2Fws and then /ws. A plus is a space in a query value
// but stays a plus in a fragment or a password. Broken escapes such as %zz stay as written, and a
// byte that is not UTF-8 becomes the replacement character. The vmess reader is lenient with
// ports: "abc" and 70000 give 443, and 8443.9 is cut to 8443. Shadowsocks credentials without a
// method get aes-256-gcm, and a missing port there is 8388.
INSTANTIATE_TEST_SUITE_P(
    Links, ParserFields,
    ::testing::Values(
        // VLESS
        FieldCase{vless("h.com"), "name", "Server h.com"},
        FieldCase{"vless://1B6F2A4C-3D5E-4F60-8A9B-0C1D2E3F4A5B@h.com", "id",
                  "1B6F2A4C-3D5E-4F60-8A9B-0C1D2E3F4A5B"},
        FieldCase{vless("h.com#a+b"), "name", "a+b"},
        FieldCase{vless("h.com#%D0%9F%D1%80%D0%B8"), "name", "При"},
        FieldCase{vless("h.com?pbk=k"), "security", "reality"}, FieldCase{vless("h.com"), "security", "none"},
        FieldCase{vless("h.com?security=tls&pbk=k"), "security", "tls"},
        FieldCase{vless("[2001:DB8::1]:8443"), "ip", "2001:db8::1"},
        FieldCase{vless("[2001:DB8::1]:8443"), "port", 8443}, FieldCase{vless("h.com:"), "port", 443},
        FieldCase{vless("h.com:0"), "port", 443}, FieldCase{vless("h.com"), "fp", "chrome"},
        FieldCase{vless("h.com?sni="), "sni", ""}, FieldCase{vless("h.com?fp=&type"), "fp", "chrome"},
        FieldCase{vless("h.com?type=ws&path=%252Fws"), "path", "/ws"},
        FieldCase{vless("h.com?path=/a+b"), "path", "/a b"},
        FieldCase{vless("h.com?SNI=first&sni=second"), "sni", "first"},
        FieldCase{vless("h.com?SERVICENAME=g"), "serviceName", "g"},
        FieldCase{vless("h.com?sni=%FFx"), "sni", "\xEF\xBF\xBDx"},
        FieldCase{vless("h.com?sni=%zz%4"), "sni", "%zz%4"},
        FieldCase{vless("h.com?type=xhttp&mode=packet-up"), "mode", "packet-up"},
        FieldCase{vless("ПРИМЕР.РФ:443"), "ip", "пример.рф"},
        FieldCase{vless("h.com/some/path?sni=s#n"), "sni", "s"},
        // The authority ends at the first "/", "?" or "#"; those after it are texts of their own.
        FieldCase{vless("h.com:8443#a/b?c"), "port", 8443},
        FieldCase{vless("h.com:8443#a/b?c"), "name", "a/b?c"},
        FieldCase{vless("h.com:8443?sni=a/b#n"), "sni", "a/b"},
        FieldCase{vless("h.com:8443?sni=a/b"), "port", 8443},
        FieldCase{"\xC2\xA0" + vless("h.com") + "\xE2\x80\x83", "ip", "h.com"},
        // VMess
        FieldCase{vmess(R"({"add":"v.com","port":"8443","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
                  "port", 8443},
        FieldCase{vmess(R"({"add":"v.com","port":"abc","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
                  "port", 443},
        FieldCase{vmess(R"({"add":"v.com","port":8443.9,"id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
                  "port", 8443},
        FieldCase{vmess(R"({"add":"v.com","port":70000,"id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
                  "port", 443},
        FieldCase{vmess(R"({"add":"v.com","aid":-2,"id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"), "alterId",
                  0},
        FieldCase{vmess(R"({"add":"v.com","aid":"3","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
                  "alterId", 3},
        FieldCase{vmess(R"({"add":"v.com","tls":"REALITY","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
                  "security", "tls"},
        FieldCase{vmess(R"({"add":"v.com","tls":"xtls","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
                  "security", "none"},
        FieldCase{vmess(R"({"add":"v.com","host":"h.v.com","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
                  "sni", "h.v.com"},
        FieldCase{
            vmess(R"({"add":"v.com","net":"GRPC","path":"p","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"),
            "serviceName", ""},
        FieldCase{vmess(R"({"add":"v.com","ps":"  ","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"), "name",
                  "VMess v.com"},
        // URL-safe Base64 without fill, and a trailing "#" note that is ignored.
        FieldCase{"vmess://eyJhZGQiOiJ2LmNvbSIsImlkIjoiMWI2ZjJhNGMtM2Q1ZS00ZjYwLThhOWItMGMxZDJlM2Y0YTViIiwi"
                  "cHMiOiI-Pz8ifQ#note",
                  "name", ">??"},
        // Trojan
        FieldCase{"trojan://p%40ss@T.com?peer=peer.com", "sni", "peer.com"},
        FieldCase{"trojan://p%40ss@T.com?peer=peer.com", "security", "tls"},
        FieldCase{"trojan://p%40ss@T.com", "password", "p@ss"},
        FieldCase{"trojan://a+b@t.com", "password", "a+b"},
        FieldCase{"trojan://pw@t.com", "name", "Trojan t.com"},
        FieldCase{"trojan://pw@t.com?type=ws&path=%252Fws&security=none", "path", "/ws"},
        FieldCase{"trojan://pw@t.com?type=ws&path=%252Fws&security=none", "security", "none"},
        // Shadowsocks
        FieldCase{"ss://YWVzLTEyOC1nY206c2VjcmV0@s.com", "port", 8388},
        FieldCase{"ss://YWVzLTEyOC1nY206c2VjcmV0@s.com:8000", "name", "SS s.com"},
        FieldCase{"ss://c2VjcmV0@s.com:8000", "method", "aes-256-gcm"},
        FieldCase{"ss://c2VjcmV0@s.com:8000", "password", "secret"},
        FieldCase{"ss://YWVzOg@s.com:8000", "password", "aes:"},
        FieldCase{"ss://%E4%BD%A0%E5%A5%BD@s.com:1", "password", "你好"},
        FieldCase{"ss://%20c2VjcmV0%09@s.com:1", "password", "secret"},
        FieldCase{"ss://%20aes%3Apw%20@s.com:1", "method", "aes"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) {
      // Scheme and field repeat across the table, for example vless_port, so the index goes along
      // to tell the cases apart; GoogleTest needs unique names.
      return test::case_name(info.param.link.substr(0, info.param.link.find("://")) + "_" + info.param.field,
                             info.index);
    });

TEST_F(ParserTest, VmessFullNode) {
  // Spaces around ps and add are cut, but the capital in V.com stays, unlike in the host of a URL.
  // Since net is grpc, path is copied into serviceName; type none leaves no headerType, and the
  // blank fp becomes chrome. The fragment does not replace the name from ps.
  auto node =
      parse_vless_uri(vmess(R"({"v":"2","ps":" Узел ","add":" V.com ","port":443,"id":")" + std::string(kId) +
                            R"(","aid":"0","net":"grpc","type":"none","host":"","path":"svc","tls":"tls",
        "sni":"","alpn":"h2","fp":""})") +
                      "#ignored");
  ASSERT_TRUE(node);
  json expected = json::parse(R"({"name":"Узел","ip":"V.com","port":443,
    "id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b","proto":"vmess","alterId":0,"sni":"","fp":"chrome",
    "type":"grpc","security":"tls","host":"","path":"svc","serviceName":"svc","alpn":"h2"})");
  EXPECT_EQ(*node, expected);
}

TEST_F(ParserTest, VmessBase64WithoutClosingFillDecodes) {
  std::string full = vmess(R"({"add":"v.com","id":")" + std::string(kId) + R"("})");
  // The JSON is 59 bytes long, two more than a multiple of three, so its Base64 ends in one fill
  // character. If the text grew to 60 bytes there would be no fill, both links would be the same,
  // and the comparison would prove nothing.
  ASSERT_EQ(full.back(), '=');
  std::string cut = full;
  while (cut.back() == '=') cut.pop_back();
  auto a = parse_vless_uri(full);
  auto b = parse_vless_uri(cut);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, *b);
}

TEST_F(ParserTest, TrojanFullNode) {
  // The password is decoded, then trimmed, and fills both id and password. flow is dropped. pbk is
  // kept as the last field, but unlike in a vless link it does not turn a missing security into
  // reality; that stays tls.
  auto node =
      parse_vless_uri("trojan://%20pw%20@t.com:8443?sni=s.com&type=grpc&serviceName=g&pbk=x&flow=f#T1");
  ASSERT_TRUE(node);
  json expected = json::parse(R"({"name":"T1","ip":"t.com","port":8443,"id":"pw","password":"pw",
    "proto":"trojan","sni":"s.com","fp":"chrome","type":"grpc","security":"tls","host":"","path":"",
    "serviceName":"g","alpn":"","pbk":"x"})");
  EXPECT_EQ(*node, expected);
}

TEST_F(ParserTest, ShadowsocksShapesGiveTheSameCredentials) {
  std::string info = base64_encode("chacha20-ietf-poly1305:p@ss:w");
  // The password contains both separators, so the split points matter: the method ends at the
  // first colon and the password at the last @, which leaves p@ss:w.
  std::string older = base64_encode("chacha20-ietf-poly1305:p@ss:w@s.com:8443");
  const std::string links[] = {
      "ss://" + info + "@s.com:8443#Мой%20узел",
      "ss://" + older + "#Мой%20узел",
      "ss://chacha20-ietf-poly1305:p%40ss%3Aw@s.com:8443/?foo=x#Мой%20узел",
  };
  json expected = json::parse(R"({"name":"Мой узел","ip":"s.com","port":8443,"id":"p@ss:w",
    "password":"p@ss:w","method":"chacha20-ietf-poly1305","proto":"shadowsocks","type":"tcp",
    "security":"none"})");
  for (const auto& link : links) {
    auto node = parse_vless_uri(link);
    ASSERT_TRUE(node) << link;
    EXPECT_EQ(*node, expected) << link;
    // Without a fragment the name is built from the host, also in the fully encoded form, where
    // the host is known only after decoding.
    std::string bare = link.substr(0, link.find('#'));
    auto unnamed = parse_vless_uri(bare);
    ASSERT_TRUE(unnamed) << bare;
    EXPECT_EQ((*unnamed)["name"], "SS s.com") << bare;
  }
  EXPECT_EQ(log.text(), "");
}

struct RejectCase {
  std::string link;
  const char* log;  // expected start of the log line, or "" for a silent rejection
};

class ParserRejects : public ParserTest, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(ParserRejects, AbsentWithTheRightLogLine) {
  const auto& c = GetParam();
  EXPECT_FALSE(parse_vless_uri(c.link)) << c.link;
  std::string text = log.text();
  // c.log is a C string, so it is wrapped to test its contents; comparing it with "" directly
  // would compare addresses.
  if (std::string(c.log).empty()) {
    EXPECT_EQ(text, "") << c.link;
  } else {
    // The bracket pins the text to the start of the message. The reason that follows the colon is
    // not checked.
    EXPECT_NE(text.find(std::string("] ") + c.log), std::string::npos) << c.link << "\n" << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

// Silent rejections lack a needed part or have a malformed id: no host, no password, an unknown
// scheme, JSON that is no object. A port, Base64 or JSON that cannot be read is logged, and hy2 is
// reported as hysteria2. Most bad ids miss by one step: a g, a shifted hyphen, one digit too few
// or too many. In the one with \xD0\x96 two bytes replace a hyphen and a digit, so the length is
// still 36; the literal is split there because the following c would otherwise extend the escape.
INSTANTIATE_TEST_SUITE_P(
    Links, ParserRejects,
    ::testing::Values(
        RejectCase{"vless://not-a-uuid@h.com:443", ""}, RejectCase{vless(":443"), ""},
        RejectCase{"vless://1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5g@h.com:443", ""},
        RejectCase{"vless://1b6f2a4c3-d5e-4f60-8a9b-0c1d2e3f4a5b@h.com:443", ""},
        RejectCase{"vless://1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5@h.com:443", ""},
        RejectCase{"vless://1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5bb@h.com:443", ""},
        RejectCase{"vless://1b6f2a4c-3d5e-4f60-8a9b\xD0\x96"
                   "c1d2e3f4a5b@h.com:443",
                   ""},
        RejectCase{"vless://", ""}, RejectCase{"http://h.com", ""}, RejectCase{"tuic://pw@h.com:443", ""},
        RejectCase{"", ""}, RejectCase{"hysteria2://@h.com", ""}, RejectCase{"hy2://%20@h.com", ""},
        RejectCase{"hysteria2://pw@", ""},
        RejectCase{"hy2://pw@h.com:65536", "Разбор hysteria2-ссылки не удался: "},
        RejectCase{vless("h.com:70000"), "Разбор ссылки не удался: "},
        RejectCase{vless("h.com:44a"), "Разбор ссылки не удался: "},
        RejectCase{vless("h.com:+443"), "Разбор ссылки не удался: "},
        RejectCase{vless("[::1:443"), "Разбор ссылки не удался: "},
        RejectCase{"vmess://" + base64_encode("[1,2]"), ""},
        RejectCase{vmess(R"({"add":"","id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b"})"), ""},
        RejectCase{vmess(R"({"add":"v.com","id":"1234"})"), ""},
        RejectCase{"vmess://" + base64_encode("not json"), "Разбор vmess-ссылки не удался: "},
        RejectCase{"vmess://A", "Разбор vmess-ссылки не удался: "},
        // nested deep enough to overflow the stack when the member is read as text
        RejectCase{vmess("{\"add\":" + std::string(300000, '[') + std::string(300000, ']') +
                         ",\"id\":\"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b\"}"),
                   "Разбор vmess-ссылки не удался: "},
        RejectCase{"vmess://abcde", "Разбор vmess-ссылки не удался: "}, RejectCase{"trojan://@t.com", ""},
        RejectCase{"trojan://%20@t.com", ""}, RejectCase{"trojan://pw@", ""},
        RejectCase{"trojan://pw@t.com:99999", "Разбор trojan-ссылки не удался: "},
        RejectCase{"ss://@s.com:1", ""}, RejectCase{"ss://" + base64_encode("aes:pw@:1"), ""},
        RejectCase{"ss://A#x", "Разбор shadowsocks-ссылки не удался: "},
        RejectCase{"ss://" + base64_encode("aes:pw@s.com:port"), "Разбор shadowsocks-ссылки не удался: "}),
    [](const ::testing::TestParamInfo<RejectCase>& info) {
      return test::case_name(info.param.link, info.index);
    });

TEST_F(ParserTest, BrokenVmessJsonIsLoggedWithoutTheTextItStoppedAt) {
  // A raw tab inside the id: the JSON reader stops in the middle of the secret.
  EXPECT_FALSE(parse_vless_uri(vmess("{\"add\":\"v.com\",\"id\":\"SECRET-ID\tx\"}")));
  std::string text = log.text();
  EXPECT_NE(text.find("] Разбор vmess-ссылки не удался: "), std::string::npos) << text;
  EXPECT_NE(text.find("line 1"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
}

TEST_F(ParserTest, ShadowsocksUserInfoThatIsNotBase64StaysAsWritten) {
  auto node = parse_vless_uri("ss://A@s.com:1");
  ASSERT_TRUE(node);
  EXPECT_EQ((*node)["password"], "A");
  EXPECT_EQ((*node)["method"], "aes-256-gcm");
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace korvi
