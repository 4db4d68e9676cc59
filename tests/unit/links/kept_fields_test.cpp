// Link fields a server cannot be reached without: read into the node, written back into its
// link, and read again to the same node.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "nodes/base64.h"
#include "nodes/bulk_import.h"
#include "nodes/link_parser.h"
#include "nodes/link_writer.h"
#include "unit/nodes_store/store_fixture.h"

namespace korvi {

using app::json;
using nodes::SingboxImport, nodes::base64_encode, nodes::build_vless_uri, nodes::parse_singbox_config,
    nodes::parse_vless_uri;
namespace {

const std::string kUuid = "6a8b1b3e-1111-2222-3333-444455556666";

// Encodes the whole JSON body, so the cases can be written as plain members. No fragment is added,
// which leaves ps as the source of the name.
std::string vmess(const json& body) {
  return "vmess://" + base64_encode(body.dump());
}

// The name doubles as the test name suffix, so it has to be unique in the table and made of
// letters, digits and underscores, as GoogleTest requires.
struct Kept {
  const char* name;
  std::string link;
  json fields;  // expected in the node; null for a field that must be absent
};

class KeptLinkFields : public ::testing::TestWithParam<Kept> {};

// A case lists only the fields of interest. The rest of the node is covered by the comparison
// after the second read: a field that the writer drops or garbles changes the second node, even if
// the case does not name it.
TEST_P(KeptLinkFields, ReadWrittenBackAndReadAgain) {
  test::LogCapture log;
  const Kept& k = GetParam();
  auto node = parse_vless_uri(k.link);
  ASSERT_TRUE(node) << k.link;
  const json got = node->to_json();
  for (const auto& [key, value] : k.fields.items()) {
    // Null stands for absence, which is stricter than blank: a headerType that is present but ""
    // fails here too.
    if (value.is_null()) {
      EXPECT_FALSE(got.contains(key)) << key << " in " << got.dump();
    } else {
      // value() with a null default turns a missing field into an ordinary mismatch; operator[] on
      // a const object requires the key to exist.
      EXPECT_EQ(got.value(key, json()), value) << key << " in " << got.dump();
    }
  }
  const std::string written = build_vless_uri(*node);
  auto again = parse_vless_uri(written);
  ASSERT_TRUE(again) << written;
  // Field order counts in node equality, so the second read has to lay the fields out as the first
  // did.
  EXPECT_EQ(*again, *node) << written;
  EXPECT_EQ(log.text(), "");
}

// Built at start-up from kUuid, so it has to stay below that constant: such objects are
// initialised from top to bottom. It has no net, type or scy, which leaves those to the cases.
const json kVmessBase = {{"v", "2"}, {"ps", "v"}, {"add", "v.example"}, {"port", "443"}, {"id", kUuid}};

json vmess_body(json extra) {
  json b = kVmessBase;
  // update() adds new members and overwrites those of the same name. b is a copy, so the shared
  // base stays unchanged for the next case.
  b.update(extra);
  return b;
}

// A port list gives port its first number and keeps its text in ports: 443,5000-6000 reads as port
// 443 and 20000-30000 as 20000, while a lone 8443 leaves no ports field. A plugin value is cut at
// its first semicolon: obfs-local;obfs=http;obfs-host=h.example gives plugin obfs-local and the
// rest as plugin_opts. In a vmess body, type and path depend on net: type is a header over tcp and
// kcp but not over ws, and path gives a seed over kcp but not over ws.
INSTANTIATE_TEST_SUITE_P(
    Links, KeptLinkFields,
    ::testing::Values(
        Kept{"vless_http_header",
             "vless://" + kUuid + "@a.example:80?type=tcp&headerType=http&host=h.example&path=%2Fa#v",
             {{"headerType", "http"}, {"host", "h.example"}, {"path", "/a"}}},
        Kept{"vless_header_none_is_no_field",
             "vless://" + kUuid + "@a.example:80?type=tcp&headerType=none#v",
             {{"headerType", nullptr}}},
        Kept{"vless_kcp_header_and_seed",
             "vless://" + kUuid + "@a.example:80?type=kcp&headerType=wechat-video&seed=s%20k#v",
             {{"type", "kcp"}, {"headerType", "wechat-video"}, {"seed", "s k"}}},
        Kept{"trojan_http_header",
             "trojan://pw@a.example:443?type=tcp&headerType=http&host=h.example#t",
             {{"headerType", "http"}}},
        Kept{"trojan_reality_keys",
             "trojan://pw@a.example:443?security=reality&sni=r.example&pbk=K-e_y&sid=6ba8&spx=%2Fs#t",
             {{"security", "reality"}, {"pbk", "K-e_y"}, {"sid", "6ba8"}, {"spiderX", "/s"}}},
        Kept{"vmess_http_header",
             vmess(vmess_body({{"net", "tcp"}, {"type", "http"}, {"host", "h.example"}, {"path", "/a,/b"}})),
             {{"headerType", "http"}, {"host", "h.example"}, {"path", "/a,/b"}}},
        Kept{"vmess_type_over_ws_is_no_header",
             vmess(vmess_body({{"net", "ws"}, {"type", "http"}})),
             {{"headerType", nullptr}}},
        Kept{"vmess_kcp_header_and_seed",
             vmess(vmess_body({{"net", "kcp"}, {"type", "srtp"}, {"path", "s3"}})),
             {{"headerType", "srtp"}, {"seed", "s3"}}},
        Kept{"vmess_path_is_no_seed_elsewhere",
             vmess(vmess_body({{"net", "ws"}, {"path", "/w"}})),
             {{"seed", nullptr}}},
        Kept{"vmess_cipher_zero", vmess(vmess_body({{"scy", "zero"}})), {{"cipher", "zero"}}},
        Kept{"vmess_cipher_chacha",
             vmess(vmess_body({{"scy", "chacha20-poly1305"}})),
             {{"cipher", "chacha20-poly1305"}}},
        Kept{"vmess_without_cipher", vmess(kVmessBase), {{"cipher", nullptr}}},
        Kept{"ss_obfs_local",
             "ss://YWVzLTI1Ni1nY206cHc@s.example:8388/"
             "?plugin=obfs-local%3Bobfs%3Dhttp%3Bobfs-host%3Dh.example#s",
             {{"plugin", "obfs-local"}, {"plugin_opts", "obfs=http;obfs-host=h.example"}}},
        Kept{"ss_plugin_without_options",
             "ss://YWVzLTI1Ni1nY206cHc@s.example:8388?plugin=simple-obfs#s",
             {{"plugin", "simple-obfs"}, {"plugin_opts", nullptr}}},
        Kept{"ss_v2ray_plugin",
             "ss://YWVzLTI1Ni1nY206cHc@s.example:443/"
             "?plugin=v2ray-plugin%3Btls%3Bhost%3Dh.example%3Bpath%3D%2Fws#s",
             {{"plugin", "v2ray-plugin"}, {"plugin_opts", "tls;host=h.example;path=/ws"}}},
        Kept{"hysteria2_port_list",
             "hysteria2://pw@h.example:443,5000-6000/?sni=h.example#h",
             {{"port", 443}, {"ports", "443,5000-6000"}}},
        Kept{"hysteria2_range_only",
             "hy2://pw@h.example:20000-30000#h",
             {{"port", 20000}, {"ports", "20000-30000"}}},
        Kept{"hysteria2_port_list_ipv6",
             "hysteria2://pw@[2001:db8::5]:443,8443#h",
             {{"ip", "2001:db8::5"}, {"port", 443}, {"ports", "443,8443"}}},
        Kept{"hysteria2_pin",
             "hysteria2://pw@h.example:443?pinSHA256=AB%3A12%3Acd#h",
             {{"pinSHA256", "AB:12:cd"}}},
        Kept{"hysteria2_single_port_has_no_list",
             "hysteria2://pw@h.example:8443#h",
             {{"port", 8443}, {"ports", nullptr}}}),
    [](const ::testing::TestParamInfo<Kept>& info) { return std::string(info.param.name); });

TEST(KeptSingboxFields, PluginAndPortListAreImported) {
  SingboxImport read = parse_singbox_config(R"({"outbounds": [
    {"type": "shadowsocks", "server": "s.example", "server_port": 8388, "method": "aes-128-gcm",
     "password": "pw", "plugin": "obfs-local", "plugin_opts": "obfs=tls"},
    {"type": "hysteria2", "server": "h.example", "server_port": 443, "password": "pw",
     "server_ports": ["5000:6000", "7000:7000"]},
    {"type": "hysteria2", "server": "h.example", "password": "pw", "server_ports": "bad:range"},
    {"type": "shadowsocks", "server": "s.example", "password": "pw"}]})");
  ASSERT_FALSE(read.error);
  // The third entry has an unreadable port list; that costs it the ports field but not its place
  // among the nodes. The indexes below rely on this count.
  ASSERT_EQ(read.nodes.size(), 4u);
  EXPECT_EQ(read.nodes[0]["plugin"], "obfs-local");
  EXPECT_EQ(read.nodes[0]["plugin_opts"], "obfs=tls");
  // Ranges change from sing-box's colon to the dash used in links and are joined with a comma.
  // 7000:7000 stays a range of one port and is not shortened to 7000.
  EXPECT_EQ(read.nodes[1]["ports"], "5000-6000,7000-7000");
  EXPECT_FALSE(read.nodes[2].contains("ports"));
  EXPECT_FALSE(read.nodes[3].contains("plugin"));
  // What was imported is what a link of the node carries.
  auto again = parse_vless_uri(build_vless_uri(read.nodes[1]));
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["ports"], "5000-6000,7000-7000");
}

// A port list that is not one is still the broken port it was, logged as such.
TEST(KeptLinkFieldsErrors, MalformedPortListsAreBrokenLinks) {
  // Each hysteria2 link breaks one rule: a trailing comma leaves an empty item, 6000-5000 runs
  // backwards, 70000 is above 65535, and 4-4-4 has a second dash. The last link has a well-formed
  // list, but under vless, where no list is accepted.
  for (const char* link : {"hysteria2://pw@h.example:443,#h", "hysteria2://pw@h.example:6000-5000#h",
                           "hysteria2://pw@h.example:443,70000#h", "hysteria2://pw@h.example:4-4-4#h",
                           "vless://6a8b1b3e-1111-2222-3333-444455556666@a.example:443,444#v"}) {
    // A new capture per link starts with an empty folder, so a line from the previous link cannot
    // satisfy the check.
    test::LogCapture log;
    EXPECT_FALSE(parse_vless_uri(link)) << link;
    EXPECT_NE(log.text().find("порт"), std::string::npos) << link << ": " << log.text();
  }
}

// A data file written before these fields existed, in the program's own layout, is read and
// saved back to the very same bytes; one that has them keeps them.
class KeptFieldsStore : public test::StoreTest {};

TEST_F(KeptFieldsStore, OldAndNewDataFilesSaveByteIdentical) {
  // These nodes have no ports, plugin, headerType, cipher or seed; adding one with a blank default
  // on save would change the bytes. The nested zz_unknown value has to come through as well.
  const json old_nodes = json::parse(R"([
    {"name": "Узел 1", "ip": "a.example", "port": 443, "id": "6a8b1b3e-1111-2222-3333-444455556666",
     "proto": "vless", "sni": "", "pbk": "", "sid": "", "fp": "chrome", "flow": "", "type": "tcp",
     "security": "none", "host": "", "path": "", "serviceName": "", "mode": "", "alpn": "", "spiderX": ""},
    {"name": "V", "ip": "v.example", "port": 8443, "id": "6a8b1b3e-1111-2222-3333-444455556666",
     "proto": "vmess", "alterId": 0, "sni": "", "fp": "chrome", "type": "tcp", "security": "none",
     "host": "", "path": "", "serviceName": "", "alpn": "", "country": "Германия", "flag": "🇩🇪"},
    {"name": "S", "ip": "s.example", "port": 8388, "id": "pw", "password": "pw", "method": "aes-128-gcm",
     "proto": "shadowsocks", "type": "tcp", "security": "none", "zz_unknown": [1, {"a": null}]}
  ])");
  const json new_nodes = json::parse(R"([
    {"name": "H", "ip": "h.example", "port": 443, "id": "pw", "password": "pw", "proto": "hysteria2",
     "sni": "", "obfs": "", "obfs_password": "", "insecure": false, "alpn": "", "ports": "443,5000-6000",
     "pinSHA256": "ab12"},
    {"name": "P", "ip": "s.example", "port": 8388, "id": "pw", "password": "pw", "method": "aes-256-gcm",
     "proto": "shadowsocks", "type": "tcp", "security": "none", "plugin": "obfs-local",
     "plugin_opts": "obfs=http"},
    {"name": "T", "ip": "t.example", "port": 80, "id": "6a8b1b3e-1111-2222-3333-444455556666",
     "proto": "vmess", "alterId": 0, "type": "tcp", "headerType": "http", "cipher": "zero", "seed": "s"}
  ])");
  for (const json& nodes : {old_nodes, new_nodes}) {
    // The members stand in the order in which the store saves them, since the final check compares
    // text. A setting added to the saved file, or moved within it, has to be repeated here.
    const json file = {{"device_id", "0123456789abcdef0123"},
                       {"servers", nodes},
                       {"turbo", false},
                       {"killswitch", true},
                       {"dns_leak", true},
                       {"always_on", false},
                       {"autoreconnect", true},
                       {"autofailover", true},
                       {"autonode", true},
                       {"auth_token", ""},
                       {"auth_login", ""},
                       {"mode", "proxy"}};
    const std::string text = file.dump(4);
    test::write_text(servers_file(), text);
    auto store = make_store();
    store->load_servers();
    // The file holds the expected text before the save too, so the comparison below is paired with
    // a reported success.
    ASSERT_TRUE(store->save_servers());
    EXPECT_EQ(test::read_file(servers_file()), text);
  }
}

}  // namespace
}  // namespace korvi
