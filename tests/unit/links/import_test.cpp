#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "log_capture.h"
#include "nodes/base64.h"
#include "nodes/bulk_import.h"
#include "nodes/link_parser.h"
#include "test_support/case_name.h"

namespace korvi {

using app::json;
using nodes::ImportResult, nodes::ServerNode, nodes::SingboxImport, nodes::_collect_import,
    nodes::_unique_links, nodes::base64_encode, nodes::base64_encode_url, nodes::parse_singbox_config,
    nodes::parse_vless_uri;
namespace {

constexpr const char* kId = "1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b";
const std::string kVless = std::string("vless://") + kId + "@h.com:443?security=tls";

using Links = std::vector<std::string>;

struct CutCase {
  std::string text;
  Links links;
};

class UniqueLinks : public ::testing::TestWithParam<CutCase> {};

TEST_P(UniqueLinks, Cut) {
  EXPECT_EQ(_unique_links(GetParam().text), GetParam().links) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UniqueLinks,
    ::testing::Values(CutCase{"", {}}, CutCase{"просто текст без ссылок", {}},
                      // glued links: a Cyrillic name stays whole, a Latin one is taken by the cut
                      CutCase{kVless + "#Москва" + kVless + "#Berlin" + "trojan://p@t.com",
                              {kVless + "#Москва", kVless + "#", "trojan://p@t.com"}},
                      CutCase{"смотри (" + kVless + "#n).", {kVless + "#n"}},
                      CutCase{"«" + kVless + "»,", {kVless + "»"}},
                      CutCase{kVless + "#a\xC2\xA0" + "ss://x@s.com:1", {kVless + "#a", "ss://x@s.com:1"}},
                      CutCase{"VLESS://" + std::string(kId) + "@H.COM:443 vless://" + kId + "@h.com:443",
                              {"VLESS://" + std::string(kId) + "@H.COM:443"}},
                      CutCase{"vless://", {"vless://"}},
                      // "ss://" inside a VLESS or VMess start never wins
                      CutCase{"xxvmess://abc", {"vmess://abc"}},
                      // a foreign scheme ends the link and is dropped; digits before "://" are no scheme
                      CutCase{"trojan://p@t.com#Имяtuic://p@y.com:1", {"trojan://p@t.com#Имя"}},
                      CutCase{"ss://a@b.c:1#12://y", {"ss://a@b.c:1#12://y"}},
                      CutCase{"ss://a@b.c:1#x1://y", {"ss://a@b.c:1#"}},
                      CutCase{"ss://a@b.c:1#-x+y://vless://z", {"ss://a@b.c:1#-", "vless://z"}},
                      CutCase{"trojan://p@t.com:1\"'`>]", {"trojan://p@t.com:1"}}),
    [](const ::testing::TestParamInfo<CutCase>& info) {
      return test::case_name(info.param.text, info.index);
    });

// Enough links to grow the table of seen ones several times; repeats come in another letter case
// and across the growths, and only the first of each stays, in order.
TEST(UniqueLinksMany, FirstOfEachInOrderAcrossGrowth) {
  Links expected;
  std::string text;
  for (int i = 0; i < 700; ++i) {
    const std::string link = "trojan://p" + std::to_string(i) + "@Host" + std::to_string(i % 37) + ".com";
    expected.push_back(link);
    text += link + " ";
    if (i % 3 == 0) {
      std::string upper = expected[static_cast<std::size_t>(i / 2)];
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      text += upper + "\n";
    }
  }
  text += expected.front() + " " + expected.back();
  EXPECT_EQ(_unique_links(text), expected);
}

// The list keeps links as records and builds each node when asked: the nodes must be the reader's
// own, in order, through const and non-const access and the sink alike; a node changed through the
// list stays changed, and plain nodes may join.
TEST(CollectImport, NodeListGivesTheReadersNodes) {
  test::LogCapture log;
  const Links links = {
      kVless + "&sni=s.com&path=%2Fws#%D0%90", "trojan://pw@t.com:8443?type=grpc#T",
      "ss://" + base64_encode_url("aes-128-gcm:pw") + "@s.com:1#S", "hy2://p@h.com?insecure=1",
      "vmess://" +
          base64_encode(std::string(R"({"add":"v.com","id":")") + kId + R"(","port":"80","ps":"V \"q\""})")};
  std::string text;
  std::vector<ServerNode> expected;
  for (const auto& l : links) {
    text += l + "\n";
    auto node = parse_vless_uri(l);
    ASSERT_TRUE(node) << l;
    expected.push_back(*node);
  }
  ImportResult r = _collect_import(text);
  ASSERT_EQ(r.nodes.size(), links.size());
  const ImportResult& read = r;
  std::vector<ServerNode> iterated;
  for (const auto& node : read.nodes) iterated.push_back(node);
  EXPECT_EQ(iterated, expected);
  EXPECT_EQ(read.nodes[4], expected[4]);
  std::vector<ServerNode> sunk;
  _collect_import(text, [&](ServerNode&& node) { sunk.push_back(std::move(node)); });
  EXPECT_EQ(sunk, expected);

  const ServerNode plain = {{"ip", "p.com"}, {"port", 1}};
  r.nodes.push_back(plain);
  expected.push_back(plain);
  EXPECT_EQ(r.nodes.to_vector(), expected);
  for (auto& node : r.nodes) node.set("source", "s");
  for (auto& node : expected) node.set("source", "s");
  EXPECT_EQ(read.nodes.to_vector(), expected);
}

TEST(CollectImport, LinksCountBrokenOnesAndKeepOrder) {
  test::LogCapture log;
  std::string text = "\xEF\xBB\xBF  " + kVless + "#A\n" + "vless://\n" + "trojan://pw@t.com#B " + kVless +
                     "#A\n" + "vless://bad@h.com:70000";
  ImportResult r = _collect_import(text);
  ASSERT_EQ(r.nodes.size(), 2u);
  EXPECT_EQ(r.nodes[0]["name"], "A");
  EXPECT_EQ(r.nodes[1]["name"], "B");
  EXPECT_EQ(r.broken, 2);
  EXPECT_TRUE(r.skipped.empty());
}

std::string with_line_breaks(const std::string& text, std::size_t every) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += every) out += text.substr(i, every) + "\r\n";
  return out;
}

std::string url_safe_unfilled(std::string text) {
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

TEST(CollectImport, Base64BlobOfLinksIsReadAsItsText) {
  test::LogCapture log;
  // "?>>" and "?~" make the standard alphabet use "+" and "/", so the URL-safe form differs
  const std::string links = kVless + "&x=?>>#Первый\n" + "trojan://pw@t.com:443?a=?~#Второй\nvless://\n";
  const std::string standard = base64_encode(links);
  ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
  for (const std::string& blob :
       {"  " + standard + "\n", with_line_breaks(standard, 76), url_safe_unfilled(standard),
        with_line_breaks(url_safe_unfilled(standard), 64)}) {
    ImportResult r = _collect_import(blob);
    EXPECT_TRUE(r.from_blob) << blob;
    ASSERT_EQ(r.nodes.size(), 2u) << blob;
    EXPECT_EQ(r.nodes[0]["name"], "Первый");
    EXPECT_EQ(r.nodes[1]["name"], "Второй");
    EXPECT_EQ(r.broken, 1);
  }
}

TEST(CollectImport, TextThatIsNoBlobOfLinksStaysNothing) {
  test::LogCapture log;
  for (const std::string& text :
       {base64_encode("просто текст без ссылок"), std::string("QUJD QUJD словоQUJD"),
        base64_encode(kVless).substr(1), base64_encode(kVless) + "==", "=" + base64_encode(kVless),
        std::string("helloworld")}) {
    ImportResult r = _collect_import(text);
    EXPECT_FALSE(r.from_blob) << text;
    EXPECT_TRUE(r.nodes.empty()) << text;
    EXPECT_EQ(r.broken, 0) << text;
  }
  // links in plain text win over anything that looks like Base64 around them
  ImportResult plain = _collect_import(base64_encode(kVless) + " " + kVless);
  EXPECT_FALSE(plain.from_blob);
  EXPECT_EQ(plain.nodes.size(), 1u);
  EXPECT_EQ(log.text(), "");
}

TEST(CollectImport, EmptyTextGivesNothing) {
  for (const char* text : {"", "  \n\t", "\xEF\xBB\xBF\xEF\xBB\xBF \xE2\x80\x83"}) {
    ImportResult r = _collect_import(text);
    EXPECT_TRUE(r.nodes.empty());
    EXPECT_EQ(r.broken, 0);
  }
}

TEST(CollectImport, FilePaths) {
  test::LogCapture log;
  auto write = [&](const std::string& name, const std::string& content) {
    std::ofstream(log.dir() / name, std::ios::binary) << content;
    return (log.dir() / name).string();
  };
  std::string json_file = write("Узлы.JSON",
                                "\xEF\xBB\xBF\n"
                                R"({"outbounds":[{"type":"vless","server":"a.com",
      "uuid":")" + std::string(kId) +
                                    "\"}]}");
  std::string txt_json = write("config.txt", R"([{"type":"tuic"}])");
  std::string json_links = write("links.json", kVless + "#Один\xFF\n" + kVless + "#Два");

  ImportResult quoted = _collect_import("\"" + json_file + "\"  ");
  ASSERT_EQ(quoted.nodes.size(), 1u);
  EXPECT_EQ(quoted.nodes[0]["ip"], "a.com");

  EXPECT_EQ(_collect_import("'" + txt_json + "'").skipped, std::vector<std::string>{"tuic"});

  ImportResult links = _collect_import(json_links);
  ASSERT_EQ(links.nodes.size(), 2u);
  EXPECT_EQ(links.nodes[0]["name"], "Один");  // the undecodable byte is dropped

  ImportResult missing = _collect_import("\"" + (log.dir() / "нет.json").string() + "\"");
  EXPECT_TRUE(missing.nodes.empty());
  EXPECT_EQ(missing.broken, 0);
  EXPECT_EQ(log.text(), "");

  std::filesystem::create_directory(log.dir() / "folder.json");
  ImportResult folder = _collect_import((log.dir() / "folder.json").string());
  EXPECT_TRUE(folder.nodes.empty());
  EXPECT_EQ(folder.broken, 1);
  EXPECT_NE(log.text().find("] Конфиг по пути не прочитан: "), std::string::npos) << log.text();
}

TEST(CollectImport, JsonTexts) {
  test::LogCapture log;
  ImportResult bom = _collect_import("\xEF\xBB\xBF{\"outbounds\": []}");
  EXPECT_EQ(bom.broken, 0);

  ImportResult broken = _collect_import("{\"outbounds\": [");
  EXPECT_EQ(broken.broken, 1);
  EXPECT_NE(log.text().find("] sing-box конфиг не разобран: "), std::string::npos);
  log.clear();

  // A password with an invalid escape: the reader's words stay, the password does not.
  EXPECT_EQ(_collect_import(R"({"outbounds": [{"type": "trojan", "password": "Pa55\qword"}]})").broken, 1);
  EXPECT_NE(log.text().find("] sing-box конфиг не разобран: "), std::string::npos);
  EXPECT_EQ(log.text().find("Pa55"), std::string::npos) << log.text();
  log.clear();

  // Nesting that would overflow the stack when the kind is read as text is refused, not a crash.
  std::string deep =
      R"({"outbounds": [{"type": )" + std::string(300000, '[') + std::string(300000, ']') + "}]}";
  EXPECT_EQ(_collect_import(deep).broken, 1);
  EXPECT_NE(log.text().find("] sing-box конфиг не разобран: слишком глубокая вложенность JSON"),
            std::string::npos)
      << log.text().substr(0, 300);
  log.clear();

  ImportResult no_list = _collect_import(R"({"route": {}})");
  EXPECT_EQ(no_list.broken, 1);
  EXPECT_NE(log.text().find("] sing-box конфиг не разобран: в конфиге нет списка outbounds"),
            std::string::npos)
      << log.text();
}

TEST(SingboxConfig, KindsAndSkippedEntries) {
  std::string config = R"({"outbounds":[
    {"type":"selector","tag":"proxy"},{"type":"URLTest"},{"type":"direct"},{"type":"block"},{"type":"dns"},
    {"type":"socks"},{"type":"http"},{"tag":"no kind"},"not an object",7,
    {"type":"vless","tag":"V","server":"v.com","server_port":8443,"uuid":")" +
                       std::string(kId) + R"(","flow":"xtls-rprx-vision",
     "tls":{"enabled":true,"server_name":"s.com","utls":{"fingerprint":"safari"},
            "reality":{"public_key":"PK","short_id":"01"},"alpn":["h2","http/1.1"]},
     "transport":{"type":"HTTP","host":["a.com","b.com"],"path":"/p"}},
    {"type":"tuic"},{"type":"WireGuard"},
    {"type":"vless","server":"v.com","uuid":"bad"},{"type":"vmess","uuid":")" +
                       std::string(kId) + R"("},
    {"type":"trojan","server":"t.com"},{"type":"hysteria2","password":"x"},{"type":"shadowsocks","server":" "}
  ]})";
  SingboxImport r = parse_singbox_config(config);
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.nodes.size(), 1u);
  json expected =
      json::parse(R"({"name":"V","ip":"v.com","port":8443,"id":"1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b",
    "proto":"vless","sni":"s.com","pbk":"PK","sid":"01","fp":"safari","flow":"xtls-rprx-vision","type":"h2",
    "security":"reality","host":"a.com,b.com","path":"/p","serviceName":"","alpn":"h2,http/1.1"})");
  EXPECT_EQ(r.nodes[0], expected);
  EXPECT_EQ(r.skipped,
            (std::vector<std::string>{"tuic", "wireguard", "vless (неверный uuid/адрес)",
                                      "vmess (неверный uuid/адрес)", "trojan (нет адреса/пароля)",
                                      "hysteria2 (нет адреса/пароля)", "shadowsocks (нет адреса/пароля)"}));
}

TEST(SingboxConfig, PerKindFields) {
  SingboxImport r = parse_singbox_config(R"([
    {"type":"trojan","server":"t.com","uuid":"from-uuid","server_port":0,"tls":{"enabled":true}},
    {"type":"hysteria2","server":"y.com","server_port":"8443","password":"pw","tls":{"enabled":true},
     "obfs":{"password":"o"}},
    {"type":"shadowsocks","server":"s.com","server_port":8388.0,"password":"pw"},
    {"type":"vmess","tag":"","server":"m.com","server_port":"x","uuid":")" +
                                         std::string(kId) + R"(","alter_id":-1,"security":"auto",
     "transport":{"type":"ws","headers":{"host":"h.com"}}}
  ])");
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.nodes.size(), 4u);
  const auto& trojan = r.nodes[0];
  EXPECT_EQ(trojan["password"], "from-uuid");
  EXPECT_EQ(trojan["port"], 443);
  EXPECT_EQ(trojan["security"], "tls");
  EXPECT_EQ(trojan["name"], "sing-box t.com");

  const auto& hy = r.nodes[1];
  EXPECT_EQ(hy["port"], 8443);
  EXPECT_EQ(hy["obfs"], "salamander");
  EXPECT_EQ(hy["obfs_password"], "o");
  EXPECT_EQ(hy["insecure"], false);
  EXPECT_EQ(hy.to_json().back(), false);  // insecure is the last field

  const auto& ss = r.nodes[2];
  EXPECT_EQ(ss["method"], "aes-256-gcm");
  EXPECT_EQ(ss["port"], 8388);
  EXPECT_EQ(ss["security"], "none");

  const auto& vm = r.nodes[3];
  EXPECT_EQ(vm["alterId"], 0);
  EXPECT_EQ(vm["cipher"], "auto");
  EXPECT_EQ(vm["host"], "h.com");
  EXPECT_EQ(vm["port"], 443);
  EXPECT_EQ(vm["type"], "ws");
}

TEST(SingboxConfig, InsecureTakesTextsAtTheirWord) {
  const std::pair<const char*, bool> cases[] = {{"true", true},    {"false", false},   {"\"false\"", false},
                                                {"\"no\"", false}, {"\"true\"", true}, {"\"1\"", true},
                                                {"1", true},       {"0", false},       {"null", false}};
  for (const auto& [value, expected] : cases) {
    SingboxImport r = parse_singbox_config(
        std::string(R"([{"type":"hysteria2","server":"y.com","password":"pw","tls":{"insecure":)") + value +
        "}}]");
    ASSERT_EQ(r.nodes.size(), 1u) << value;
    EXPECT_EQ(r.nodes[0]["insecure"], expected) << value;
  }
}

TEST(SingboxConfig, Failures) {
  EXPECT_TRUE(parse_singbox_config("{").error);
  EXPECT_EQ(parse_singbox_config(R"({"outbounds":{}})").error, "в конфиге нет списка outbounds");
  EXPECT_EQ(parse_singbox_config("42").error, "в конфиге нет списка outbounds");
}

}  // namespace
}  // namespace korvi
