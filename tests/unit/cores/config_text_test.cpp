/*
 * Checks the JSON written for the cores against the JSON library's own output. JsonText appends to
 * a string through nested begin and end calls, and the result must equal the dump of an equivalent
 * tree. Whole configurations are parsed and dumped again, which must give back the same text. The
 * data folder has to be set before a build whose log path is checked, because the path is taken
 * from it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/constants.h"
#include "app/environment.h"
#include "cores/json_text.h"
#include "cores/singbox_config.h"
#include "cores/xray_config.h"
#include "platform/path_text.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::XRAY_LOG_FILE, app::json, app::set_data_dir;
using cores::JsonLayout, cores::JsonText, cores::build_singbox_config, cores::build_xray_config,
    cores::render_json;
namespace {

const char* kUuid = "6a8b1b3e-1111-2222-3333-444455556666";

// Empty containers, pieces placed at depth and every value kind, against the library's writer.
TEST(JsonText, NestingPastItsLimitIsRefusedNotWrittenPastTheEnd) {
  std::string out;
  JsonText w(out, JsonLayout::compact);
  // No array is closed, so the depth grows with each call. The throw may come at any of the 64,
  // which leaves the exact limit open.
  EXPECT_THROW(
      {
        for (int i = 0; i < 64; ++i) w.begin_array();
      },
      std::logic_error);
}

TEST(JsonText, SameBytesAsTheLibrary) {
  const json piece = {{"list", json::array({1, "a"})}, {"empty", json::object()}};
  for (JsonLayout layout : {JsonLayout::pretty, JsonLayout::compact}) {
    std::string out;
    JsonText w(out, layout);
    w.begin_object();
    w.key("none");
    w.begin_object();
    w.end_object();
    w.key("items");
    w.begin_array();
    // An empty container has to stay "[]" in the pretty layout too, with no line break inside, and
    // still be followed by a comma.
    w.begin_array();
    w.end_array();
    w.value(-7);
    w.value(true);
    w.value("q\"\\\n\x01 Ünï");
    // 0xFF cannot start a character and 0xC3 lacks its second byte, so each becomes its own
    // U+FFFD: the expected text has EF BF BD twice.
    w.value(std::string("bad\xff\xc3"));
    // The piece is rendered apart from the writer, so it must be told its depth, 2 for the object
    // and the array around it, or its inner lines would be indented wrongly. tree() below writes
    // the same piece at the writer's current depth.
    w.raw(render_json(piece, layout, 2));
    w.tree(piece);
    w.end_array();
    // Too large for 32 bits, so a narrowing on the way would change it.
    w.member("last", 9'000'000'000LL);
    w.end_object();

    json expected = {{"none", json::object()},
                     {"items", json::array({json::array(), -7, true, "q\"\\\n\x01 Ünï",
                                            "bad\xEF\xBF\xBD\xEF\xBF\xBD", piece, piece})},
                     {"last", 9'000'000'000LL}};
    EXPECT_EQ(out, layout == JsonLayout::pretty ? expected.dump(2) : expected.dump());
  }
}

// Whatever a node holds, the text is what the library writes for the tree it reads back as, in
// both layouts, and the odd values survive the trip.
TEST(ConfigText, LayoutsAndEscapesForBothCores) {
  const json odd_fields[] = {
      {{"path", "/a\"b\\c\td\x01"}, {"type", "ws"}, {"host", "х.рф"}},
      {{"security", "tls"}, {"alpn", ","}, {"sni", "s\"ni"}},
      {{"type", "h2"}, {"host", " , "}, {"security", "reality"}, {"pbk", "P"}, {"sni", "s"}},
      {{"proto", "vmess"}, {"cipher", "ＡＵＴＯ"}, {"alterId", "7"}},
      {{"proto", "hysteria2"}, {"password", "пароль\u2028"}, {"alpn", "h3 h2"}},
      {{"proto", "trojan"}, {"password", std::string("p\xffw")}, {"security", "tls"}},
  };
  for (const json& fields : odd_fields) {
    json node = {{"ip", "203.0.113.7"}, {"port", 443}, {"id", kUuid}};
    node.update(fields);
    auto xray = build_xray_config(node, true, true, true, JsonLayout::pretty);
    auto singbox = build_singbox_config(node, JsonLayout::pretty);
    // The message dumps with the replace handler because the default one throws on the invalid
    // byte in the last entry.
    ASSERT_TRUE(singbox.ok()) << fields.dump(-1, ' ', false, json::error_handler_t::replace);
    for (const auto* r : {&xray, &singbox}) {
      if (!r->ok()) continue;  // hysteria2 has no proxy-mode configuration
      const json tree = json::parse(**r);
      // A wrong escape, a wrong indent or a key written twice would make the two texts differ.
      EXPECT_EQ(**r, tree.dump(2));
      const bool is_xray = r == &xray;
      auto compact = is_xray ? build_xray_config(node, true, true, true, JsonLayout::compact)
                             : build_singbox_config(node, JsonLayout::compact);
      EXPECT_EQ(*compact, tree.dump());
    }
  }
  json node = {{"ip", "203.0.113.7"}, {"id", kUuid}, {"type", "ws"}, {"path", "/a\"b\\c\td\x01"}};
  auto tree = json::parse(*build_xray_config(node));
  // The round trip above would also pass if the path had been altered before it was written, so
  // the value itself is compared here.
  EXPECT_EQ(tree["outbounds"][0]["streamSettings"]["wsSettings"]["path"], "/a\"b\\c\td\x01");
  node = {{"ip", "203.0.113.7"}, {"proto", "trojan"}, {"password", std::string("p\xffw")}};
  tree = json::parse(*build_singbox_config(node));
  EXPECT_EQ(tree["outbounds"][0]["password"], "p\xEF\xBF\xBDw");
}

// The core reads the log path from the file: a Cyrillic user folder must reach it as UTF-8.
TEST(ConfigText, CyrillicDataFolderGivesAUtf8LogPath) {
  test::TempDir dir;
  // On Windows a narrow string given straight to a path is not read as UTF-8, hence text_path.
  const std::filesystem::path data = dir.path() / text_path("Данные пользователя");
  std::filesystem::create_directories(data);
  set_data_dir(data);
  auto r = build_xray_config(json{{"ip", "203.0.113.7"}, {"id", kUuid}});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json::parse(*r)["log"]["error"], path_text(data / XRAY_LOG_FILE));
  EXPECT_NE(r->find("Данные пользователя"), std::string::npos);  // written as is, not escaped
  // A second folder shows that the path is looked up at each build and not kept from the first.
  set_data_dir(dir.path());
  EXPECT_EQ(json::parse(*build_xray_config(json{{"ip", "a"}, {"id", kUuid}}))["log"]["error"],
            path_text(dir.path() / XRAY_LOG_FILE));
}

}  // namespace
}  // namespace korvi
