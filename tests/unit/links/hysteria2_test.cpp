#include <gtest/gtest.h>

#include "log_capture.h"
#include "nodes/bulk_import.h"
#include "nodes/link_parser.h"
#include "test_support/case_name.h"

namespace korvi {

using app::json;
using nodes::ImportResult, nodes::_collect_import, nodes::_unique_links, nodes::parse_vless_uri;
namespace {

struct Hy2Case {
  std::string link;
  std::string expected;  // the whole node as JSON, field order included
};

class Hysteria2Links : public ::testing::TestWithParam<Hy2Case> {};

TEST_P(Hysteria2Links, ReadIntoTheBuilderFields) {
  test::LogCapture log;
  auto node = parse_vless_uri(GetParam().link);
  ASSERT_TRUE(node) << GetParam().link;
  EXPECT_EQ(node->dump(), json::parse(GetParam().expected).dump()) << GetParam().link;
  EXPECT_EQ(log.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Links, Hysteria2Links,
    ::testing::Values(
        // minimal: no port, no parameters, no name
        Hy2Case{
            "hysteria2://pw@H.Example.com",
            R"({"name":"Hysteria2 h.example.com","ip":"h.example.com","port":443,"id":"pw","password":"pw",
                    "proto":"hysteria2","sni":"","obfs":"","obfs_password":"","insecure":false,"alpn":""})"},
        Hy2Case{"  HY2://pw@h.com:#n",
                R"({"name":"n","ip":"h.com","port":443,"id":"pw","password":"pw","proto":"hysteria2","sni":"",
                    "obfs":"","obfs_password":"","insecure":false,"alpn":""})"},
        // every parameter, an unknown one ignored
        Hy2Case{"hysteria2://pw@h.com:8443?sni=Site.com&obfs=salamander&obfs-password=o%26p&insecure=1"
                "&alpn=h3,h2&up=100#%D0%A3%D0%B7%D0%B5%D0%BB%201",
                R"({"name":"Узел 1","ip":"h.com","port":8443,"id":"pw","password":"pw","proto":"hysteria2",
                    "sni":"Site.com","obfs":"salamander","obfs_password":"o&p","insecure":true,"alpn":"h3,h2"})"},
        // an obfuscation password alone means the one obfuscation there is; a type alone means none
        Hy2Case{
            "hy2://pw@h.com?obfs-password=o&insecure=true",
            R"({"name":"Hysteria2 h.com","ip":"h.com","port":443,"id":"pw","password":"pw","proto":"hysteria2",
                    "sni":"","obfs":"salamander","obfs_password":"o","insecure":true,"alpn":""})"},
        Hy2Case{
            "hy2://pw@h.com?obfs=salamander&insecure=0",
            R"({"name":"Hysteria2 h.com","ip":"h.com","port":443,"id":"pw","password":"pw","proto":"hysteria2",
                    "sni":"","obfs":"","obfs_password":"","insecure":false,"alpn":""})"},
        // IPv6 in brackets
        Hy2Case{"hysteria2://pw@[2001:DB8::1]:9443#v6",
                R"({"name":"v6","ip":"2001:db8::1","port":9443,"id":"pw","password":"pw","proto":"hysteria2",
                    "sni":"","obfs":"","obfs_password":"","insecure":false,"alpn":""})"},
        // percent-encoded password with a ":", an "@" and a "+" that stays a plus
        Hy2Case{"hysteria2://p%40ss%3Aw+rd%D0%99@h.com:1",
                R"({"name":"Hysteria2 h.com","ip":"h.com","port":1,"id":"p@ss:w+rdЙ","password":"p@ss:w+rdЙ",
                    "proto":"hysteria2","sni":"","obfs":"","obfs_password":"","insecure":false,"alpn":""})"},
        // a written-out ":" in the user part belongs to the password
        Hy2Case{
            "hy2://user:secret@h.com:2",
            R"({"name":"Hysteria2 h.com","ip":"h.com","port":2,"id":"user:secret","password":"user:secret",
                    "proto":"hysteria2","sni":"","obfs":"","obfs_password":"","insecure":false,"alpn":""})"}),
    [](const ::testing::TestParamInfo<Hy2Case>& info) {
      return test::case_name(info.param.link, info.index);
    });

TEST(Hysteria2Import, GluedWithOtherLinksEachIsTaken) {
  test::LogCapture log;
  const std::string vless = "vless://1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b@v.com:443?security=tls#Один";
  const std::string text = "смотри: " + vless + "hysteria2://a@h1.com:1#Два" + "hy2://b@h2.com#Три" +
                           "trojan://c@t.com#Четыре, hy2://b@H2.com#Три";
  EXPECT_EQ(_unique_links(text), (std::vector<std::string>{vless, "hysteria2://a@h1.com:1#Два",
                                                           "hy2://b@h2.com#Три", "trojan://c@t.com#Четыре"}));
  ImportResult r = _collect_import(text);
  ASSERT_EQ(r.nodes.size(), 4u);
  EXPECT_EQ(r.broken, 0);
  EXPECT_EQ(r.nodes[1]["proto"], "hysteria2");
  EXPECT_EQ(r.nodes[1]["name"], "Два");
  EXPECT_EQ(r.nodes[2]["ip"], "h2.com");
  EXPECT_EQ(r.nodes[3]["proto"], "trojan");
}

}  // namespace
}  // namespace korvi
