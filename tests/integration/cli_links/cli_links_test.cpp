#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/json.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::json;
namespace {

// The code stays -1 when the shell could not do its part, so a check for 0 or 2 fails instead of
// passing by accident.
struct CliRun {
  int code = -1;
  std::string out;
};

// Inside single quotes the shell expands nothing, which matters for arguments holding &, ?, # or
// JSON. An embedded quote closes the string, adds an escaped quote and reopens it: a'b becomes
// 'a'\''b'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CliLinks : public ::testing::Test {
 protected:
  // Runs korvi-cli with the data directory of this test, feeding input on standard input.
  CliRun run(const std::vector<std::string>& args, const std::string& input) {
    // The unnamed stream is destroyed at the end of this statement, so the input is flushed and
    // closed before the shell opens it. Binary mode keeps \r\n as written.
    std::ofstream(dir.path() / "in.txt", std::ios::binary) << input;
    std::string cmd = quoted(KORVI_CLI_PATH) + " --data-dir " + quoted(data().string());
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " < " + quoted((dir.path() / "in.txt").string()) + " > " +
           quoted((dir.path() / "out.txt").string()) + " 2> " + quoted((dir.path() / "err.txt").string());
    // The shell reports the exit code, which keeps the test free of OS headers.
    cmd = "{ " + cmd + "; }; echo $? > " + quoted((dir.path() / "rc.txt").string());
    CliRun r;
    // The last shell command is echo, so a nonzero result here means the shell or the write of
    // rc.txt failed. A failing CLI still gives 0 here and reports through rc.txt.
    if (std::system(cmd.c_str()) != 0) return r;
    // stoi reads base ten and stops at the newline that echo adds, so "02\n" gives 2.
    r.code = std::stoi("0" + test::read_file(dir.path() / "rc.txt"));
    r.out = test::read_file(dir.path() / "out.txt");
    return r;
  }
  // A final newline adds no extra entry, but an empty line in the middle counts as an empty
  // string, so the size equals the number of lines printed.
  std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
  }
  std::filesystem::path data() {
    std::filesystem::create_directories(dir.path() / "data");
    return dir.path() / "data";
  }
  test::TempDir dir;
};

constexpr const char* kId = "1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b";

TEST_F(CliLinks, ParseLinkWritesOneCompactLinePerInput) {
  // Four inputs: a good link, plain text, an empty line, and a link whose port 99999 is above
  // 65535 and which ends in \r\n. The empty line must be answered too, or later answers would
  // shift against their inputs.
  std::string input = std::string("trojan://pw@T.com:8443#Узел\n") + "not a link\n" + "\n" + "vless://" +
                      kId + "@h.com:99999\r\n";
  CliRun r = run({"parse-link", "--jsonl"}, input);
  ASSERT_EQ(r.code, 0);
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  // The full string fixes the key order as well as the values: the host is lowercased from T.com,
  // the password also fills id, and absent settings get tls, tcp and chrome.
  EXPECT_EQ(out[0],
            R"({"name":"Узел","ip":"t.com","port":8443,"id":"pw","password":"pw","proto":"trojan","sni":"",)"
            R"("fp":"chrome","type":"tcp","security":"tls","host":"","path":"","serviceName":"","alpn":""})");
  EXPECT_EQ(out[1], "null");
  EXPECT_EQ(out[2], "null");
  EXPECT_EQ(out[3], "null");
  std::string log = test::read_file(data() / "app.log");
  // The reason for a failure goes to the log, since standard output has room only for null.
  EXPECT_NE(log.find("] Разбор ссылки не удался: "), std::string::npos) << log;
}

TEST_F(CliLinks, ImportTakesJsonStrings) {
  json box = std::string("смотри: vless://") + kId + "@h.com:443?security=tls#Первый,\nvless://\n" +
             "ss://YWVzLTEyOC1nY206cHc@s.com:1#S";
  // Assigning a raw string makes a JSON string, not a parsed object, so the CLI gets the config as
  // quoted text and has to recognise it by itself.
  json config = R"({"outbounds":[{"type":"tuic"},{"type":"trojan","server":"t.com","password":"p"}]})";
  std::string input =
      box.dump() + "\n" + json(config.get<std::string>()).dump() + "\n" + "not json\n" + "5\n";
  CliRun r = run({"import", "--jsonl"}, input);
  ASSERT_EQ(r.code, 0);
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;

  json links = json::parse(out[0]);
  ASSERT_EQ(links["nodes"].size(), 2u);
  EXPECT_EQ(links["nodes"][0]["name"], "Первый");
  EXPECT_EQ(links["nodes"][1]["method"], "aes-128-gcm");
  EXPECT_EQ(links["broken"], 1);
  EXPECT_EQ(links["skipped"], json::array());
  // rfind with position 0 can match only at the start, so this is a prefix test. It looks at the
  // raw line because parsing would hide the order of the keys.
  EXPECT_EQ(out[0].rfind(R"({"nodes":[{"name":"Первый",)", 0), 0u) << out[0];

  json sing = json::parse(out[1]);
  EXPECT_EQ(sing["nodes"].size(), 1u);
  EXPECT_EQ(sing["broken"], 0);
  EXPECT_EQ(sing["skipped"], json::array({"tuic"}));

  // The third input is not JSON at all, and the fourth is valid JSON but a number instead of a
  // string. Both get an error object.
  EXPECT_TRUE(json::parse(out[2]).contains("error"));
  EXPECT_TRUE(json::parse(out[3]).contains("error"));
}

TEST_F(CliLinks, LinkAndLabel) {
  // The first node names neither proto nor port; the link below shows vless and 443 filled in, and
  // reality chosen with only pbk given. The third line is valid JSON but an array, not a node.
  std::string nodes = std::string(R"({"name":"Узел 1","ip":"h.com","id":")") + kId +
                      R"(","pbk":"k","flow":"xtls-rprx-vision"})" + "\n" +
                      R"({"proto":"vmess","type":"ws","ip":"v.com"})" + "\n" + "[1]\n";
  CliRun link = run({"link", "--jsonl"}, nodes);
  ASSERT_EQ(link.code, 0);
  auto out = lines(link.out);
  ASSERT_EQ(out.size(), 3u) << link.out;
  EXPECT_EQ(json::parse(out[0]), std::string("vless://") + kId +
                                     "@h.com:443?type=tcp&security=reality&pbk=k&flow=xtls-rprx-vision"
                                     "#%D0%A3%D0%B7%D0%B5%D0%BB%201");
  EXPECT_EQ(json::parse(out[1]).get<std::string>().rfind("vmess://", 0), 0u);
  EXPECT_TRUE(json::parse(out[2]).contains("error"));

  CliRun label = run({"label", "--jsonl"}, nodes);
  ASSERT_EQ(label.code, 0);
  // The last expected item is taken from the output itself, so this comparison fixes two labels
  // and a total of three lines. The error line is checked separately below.
  EXPECT_EQ(lines(label.out),
            (std::vector<std::string>{R"("VLESS REALITY")", R"("VMESS NONE WS")", lines(label.out).back()}));
  EXPECT_TRUE(json::parse(lines(label.out).back()).contains("error"));
}

TEST_F(CliLinks, SingleArgumentModePrettyPrints) {
  CliRun r = run({"label", R"({"proto":"shadowsocks"})"}, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "\"SS AEAD\"\n");

  CliRun from_stdin = run({"parse-link", "-"}, "trojan://pw@t.com\n");
  EXPECT_EQ(from_stdin.code, 0);
  EXPECT_NE(from_stdin.out.find("\n  \"ip\": \"t.com\",\n"), std::string::npos) << from_stdin.out;

  CliRun text = run({"import", "trojan://pw@t.com vless://"}, "");
  EXPECT_EQ(text.code, 0);
  EXPECT_EQ(json::parse(text.out)["broken"], 1);

  // The import answer is written node by node; its layout is still exactly the pretty-printed tree.
  for (const std::string& box :
       {std::string("trojan://pw@t.com ss://YWVzLTEyOC1nY206cHc@s.com:1#S vless://"),
        std::string(R"({"outbounds":[{"type":"tuic"},{"type":"trojan","server":"t.com",)"
                    R"("password":"p"},{"type":"wireguard"}]})"),
        std::string("no links here")}) {
    CliRun r = run({"import", "-"}, box);
    EXPECT_EQ(r.code, 0);
    // Parsing the answer and dumping it again must give the same bytes. The three boxes cover
    // links with a broken one, skipped outbound kinds, and text with nothing to import.
    EXPECT_EQ(r.out, json::parse(r.out).dump(2) + "\n") << r.out;
    CliRun line = run({"import", "--jsonl"}, json(box).dump() + "\n");
    EXPECT_EQ(line.out, json::parse(line.out).dump() + "\n") << line.out;
  }

  EXPECT_EQ(run({"link"}, "").code, 2);
  EXPECT_EQ(run({"link", "not json"}, "").code, 2);
}

}  // namespace
}  // namespace korvi
