/*
 * Checks the preview shown while a user pastes text into the import box. build_import_preview()
 * turns that text into a summary, a few rows, optional warnings and the state of the import
 * button. The input may be links, a base64 subscription, sing-box JSON or the path of a file, and
 * the summary names which one was recognised. Most inputs are table cases compared field by field;
 * the later tests cover blank text, title fallbacks, files on disk and the list of skipped kinds.
 */
#include "ui/servers_model/import_preview.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/text.h"
#include "fixtures.h"
#include "nodes/base64.h"
#include "platform/path_text.h"

namespace korvi::ui {

using app::utf8_prefix;
using nodes::base64_encode;
namespace {

using test::vless;

// One input with the full preview expected for it. An empty optional means that the line must be
// absent, not blank, and each row is written as "title | label".
struct PreviewCase {
  std::string name;
  std::string text;
  std::string summary;
  std::vector<std::string> rows;
  std::optional<std::string> more;
  std::optional<std::string> broken;
  std::optional<std::string> skipped;
  std::string button;
  bool enabled;
};

std::string links(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += vless("10.0.0." + std::to_string(i), "Узел" + std::to_string(i)) + "\n";
  return out;
}

// Four outbounds with three outcomes: the vless one is imported, the two tuic ones are reported as
// skipped, and direct is left out of the preview without a warning.
const std::string kSingbox = R"({"outbounds": [
  {"type": "vless", "tag": "Рига", "server": "r.example", "server_port": 443,
   "uuid": "1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b", "tls": {"enabled": true}},
  {"type": "tuic", "server": "t1"}, {"type": "tuic", "server": "t2"}, {"type": "direct"}]})";

// Holds a QuietLog, so the log directory is redirected before the test body parses anything.
class Preview : public ::testing::TestWithParam<PreviewCase> {
  test::QuietLog log_;
};

TEST_P(Preview, ShowsWhatTheBoxHolds) {
  const PreviewCase& c = GetParam();
  ImportPreview p = build_import_preview(c.text);
  EXPECT_FALSE(p.hint);
  EXPECT_EQ(p.summary, c.summary);
  std::vector<std::string> rows;
  for (const auto& r : p.rows) rows.push_back(r.title + " | " + r.label);
  EXPECT_EQ(rows, c.rows);
  EXPECT_EQ(p.more, c.more);
  EXPECT_EQ(p.broken_warning, c.broken);
  EXPECT_EQ(p.skipped_warning, c.skipped);
  EXPECT_EQ(p.button.text, c.button);
  EXPECT_EQ(p.button.enabled, c.enabled);
  // The colours depend on the same condition as the button: with at least one usable node they are
  // the positive ones, otherwise the summary turns red and the button grey.
  EXPECT_EQ(p.summary_color, c.enabled ? "success_pink" : "red");
  EXPECT_EQ(p.button.fill, c.enabled ? "accent" : "surface2");
}

// The counts are chosen for the Russian plural forms: 1 узел, 2 узла, 5 узлов. At most three rows
// are listed, so five nodes show three and "… и ещё 2". The number found leaves out broken links:
// five bad ones give 0 found and 5 in the warning. Text starting with a bracket is taken for
// sing-box even when it does not parse, and then counts as one broken entry. Case names become
// test names, so they hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Boxes, Preview,
    ::testing::Values(PreviewCase{"two_valid_one_broken",
                                  vless("a.com", "Москва") + "\n" + vless("b.com", "Берлин") + "\nvless://",
                                  "Найдено ссылок: 2  ·  готово: 2 узла",
                                  {"✓  Москва | VLESS REALITY", "✓  Берлин | VLESS REALITY"},
                                  std::nullopt,
                                  "⚠  1 ссылка не распознано",
                                  std::nullopt,
                                  "ИМПОРТИРОВАТЬ 2 УЗЛА",
                                  true},
                      PreviewCase{"five_valid",
                                  links(5),
                                  "Найдено ссылок: 5  ·  готово: 5 узлов",
                                  {"✓  Узел1 | VLESS REALITY", "✓  Узел2 | VLESS REALITY",
                                   "✓  Узел3 | VLESS REALITY"},
                                  "… и ещё 2",
                                  std::nullopt,
                                  std::nullopt,
                                  "ИМПОРТИРОВАТЬ 5 УЗЛОВ",
                                  true},
                      PreviewCase{"one_valid_is_singular",
                                  links(1),
                                  "Найдено ссылок: 1  ·  готово: 1 узел",
                                  {"✓  Узел1 | VLESS REALITY"},
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt,
                                  "ИМПОРТИРОВАТЬ 1 УЗЕЛ",
                                  true},
                      PreviewCase{"subscription_blob",
                                  base64_encode(links(2)),
                                  "Найдено подписки: 2  ·  готово: 2 узла",
                                  {"✓  Узел1 | VLESS REALITY", "✓  Узел2 | VLESS REALITY"},
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt,
                                  "ИМПОРТИРОВАТЬ 2 УЗЛА",
                                  true},
                      // the kind passed over twice is named once
                      PreviewCase{"singbox_with_skipped_kinds",
                                  kSingbox,
                                  "Найдено sing-box: 1  ·  готово: 1 узел",
                                  {"✓  Рига | VLESS TLS"},
                                  std::nullopt,
                                  std::nullopt,
                                  "⚠  пропущено (нет в Xray): tuic",
                                  "ИМПОРТИРОВАТЬ 1 УЗЕЛ",
                                  true},
                      PreviewCase{"broken_json",
                                  "  [1, 2",
                                  "Найдено sing-box: 0  ·  готово: 0 узлов",
                                  {},
                                  std::nullopt,
                                  "⚠  1 ссылка не распознано",
                                  std::nullopt,
                                  "НЕТ КОРРЕКТНЫХ УЗЛОВ",
                                  false},
                      PreviewCase{"chat_text_without_links",
                                  "привет, как дела",
                                  "Найдено ссылок: 0  ·  готово: 0 узлов",
                                  {},
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt,
                                  "НЕТ КОРРЕКТНЫХ УЗЛОВ",
                                  false},
                      PreviewCase{"five_broken",
                                  "vless:// vmess:// trojan:// ss:// vless://x",
                                  "Найдено ссылок: 0  ·  готово: 0 узлов",
                                  {},
                                  std::nullopt,
                                  "⚠  5 ссылок не распознано",
                                  std::nullopt,
                                  "НЕТ КОРРЕКТНЫХ УЗЛОВ",
                                  false},
                      // a missing file is plain text: no file word and nothing found
                      PreviewCase{"path_to_missing_file",
                                  "\"/nonexistent/korvi/список.txt\"",
                                  "Найдено ссылок: 0  ·  готово: 0 узлов",
                                  {},
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt,
                                  "НЕТ КОРРЕКТНЫХ УЗЛОВ",
                                  false}),
    [](const auto& info) { return info.param.name; });

TEST(PreviewHint, BlankBoxShowsTheHintAndTheIdleButton) {
  // The last text is a no-break space in UTF-8, two bytes that a plain ASCII whitespace check
  // would miss.
  for (const char* text : {"", "  \n\t ", "\xC2\xA0"}) {
    ImportPreview p = build_import_preview(text);
    ASSERT_TRUE(p.hint) << text;
    // With the hint set the summary stays empty, and the button shows its short idle text instead
    // of the one for no valid nodes.
    EXPECT_EQ(*p.hint,
              "Вставьте JSON sing-box, ссылки (vless / vmess / trojan / ss) или путь к файлу — либо нажмите "
              "«КОНФИГ»");
    EXPECT_TRUE(p.summary.empty());
    EXPECT_FALSE(p.button.enabled);
    EXPECT_EQ(p.button.text, "ИМПОРТИРОВАТЬ");
    EXPECT_EQ(p.button.fill, "surface2");
    EXPECT_EQ(p.button.text_color, "muted2");
  }
}

TEST(PreviewRows, TitleFallsBackToNameThenAddressAndIsCut) {
  test::QuietLog log;
  // trojan links: the fragment is the name; a country is never in a link, so the name shows
  ImportPreview p =
      build_import_preview("trojan://pw@t.example:443?security=tls#Оченьдлинноеимяузлакотороенеуместится " +
                           std::string("trojan://pw@u.example:443?security=tls"));
  // The two links stand on one line with a space between them, so a space ends a link just as a
  // newline does.
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.rows[0].title, "✓  Оченьдлинноеимяузлакотороене");  // 28 characters
  // without a fragment the reader names the node after its host
  EXPECT_EQ(p.rows[1].title, "✓  Trojan u.example");
  EXPECT_EQ(p.rows[1].label, "TROJAN TLS");
}

TEST(PreviewFile, TypedPathNamesTheFileAndReadsItsContent) {
  test::QuietLog log;
  std::filesystem::path file = log.dir() / text_path("мои-подписки-на-весь-2027-год.TXT");
  // The byte order mark in front must be dropped, or the first link would not start with its
  // scheme and would be lost.
  std::ofstream(file) << "\xEF\xBB\xBF" << vless("a.com", "Москва") << "\n" << vless("b.com", "Рим") << "\n";

  // Spaces and quotes around the path are removed before the file is looked up, and the upper-case
  // extension is accepted.
  ImportPreview p = build_import_preview("  '" + path_text(file) + "'  ");
  // The summary shows the first 22 characters of the file name; the shorter папка.json below
  // appears whole.
  EXPECT_EQ(p.summary, "Найдено файл мои-подписки-на-весь-2: 2  ·  готово: 2 узла");
  EXPECT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.button.text, "ИМПОРТИРОВАТЬ 2 УЗЛА");

  // a folder named like a file exists but cannot be read: one broken entry
  std::filesystem::create_directory(log.dir() / text_path("папка.json"));
  p = build_import_preview(path_text(log.dir() / text_path("папка.json")));
  EXPECT_EQ(p.summary, "Найдено файл папка.json: 0  ·  готово: 0 узлов");
  EXPECT_EQ(p.broken_warning, "⚠  1 ссылка не распознано");
  EXPECT_FALSE(p.button.enabled);
}

// The input names tuic twice and is out of order, while the expected text has each kind once,
// sorted.
TEST(PreviewSkipped, KindsAreSortedDistinctAndCutToSixty) {
  test::QuietLog log;
  std::string outbounds;
  for (const char* kind : {"wireguard", "tuic", "shadowtls", "tuic", "anytls", "naive-proxy-extra-long"}) {
    outbounds += std::string(outbounds.empty() ? "" : ",") + R"({"type": ")" + kind + R"(", "server": "h"})";
  }
  // Trojan is a kind that can be imported, but without an address it cannot be used. It goes into
  // the skipped list with the reason in brackets and is not counted as broken.
  outbounds += R"(,{"type": "trojan", "server": ""})";
  // A bare array is accepted as well as an object with "outbounds".
  ImportPreview p = build_import_preview("[" + outbounds + "]");
  const std::string all =
      "anytls, naive-proxy-extra-long, shadowtls, trojan (нет адреса/пароля), tuic, wireguard";
  ASSERT_TRUE(p.skipped_warning);
  // The first three kinds with their separators take 43 characters and the trojan entry another
  // 26, so the cut at 60 falls inside that entry and tuic and wireguard are not shown.
  EXPECT_EQ(*p.skipped_warning, "⚠  пропущено (нет в Xray): " + utf8_prefix(all, 60));
  EXPECT_EQ(p.summary, "Найдено sing-box: 0  ·  готово: 0 узлов");
  EXPECT_FALSE(p.broken_warning);
}

}  // namespace
}  // namespace korvi::ui
