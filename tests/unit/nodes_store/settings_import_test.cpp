/*
 * Covers typed settings, the merging of imported nodes into a list, the toast that reports the
 * result, and the store's import on top of them. The merge and toast tests call free functions on
 * plain values and need no files. The settings and store tests go through the fixture's data file,
 * so they also show what reaches the disk and what a failed or needless save does.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "nodes/node_import.h"
#include "nodes/settings.h"
#include "store_fixture.h"
#include "test_support/tone_name.h"

namespace korvi::test {

using app::json;
using nodes::ImportOutcome, nodes::ImportResult, nodes::NodeStore, nodes::ServerNode, nodes::Settings,
    nodes::Switches, nodes::Toast, nodes::import_identity, nodes::import_toast, nodes::merge_import;
namespace {

TEST_F(StoreTest, TypedSettingsReadWriteAndSaveWithTheirErrors) {
  write_text(servers_file(), R"({"servers": [{"name": "A"}], "device_id": "0123456789abcdef0123",
      "web_base": "http://127.0.0.1:1", "extra": [1]})");
  std::unique_ptr<NodeStore> store;
  load(&store);
  Settings settings(state, *store);
  EXPECT_EQ(settings.switches(), Switches{});  // the defaults
  EXPECT_FALSE(settings.window());
  EXPECT_EQ(settings.web_base(), "http://127.0.0.1:1");

  Switches s;
  // These values differ from the defaults checked above, so the comparison after saving cannot
  // pass on defaults that were left untouched.
  s.tun = false;
  s.kill_switch = false;
  s.always_on = true;
  settings.set_switches(s);
  settings.set_window("1500x900");
  settings.set_import_dir("/home/u/Загрузки");
  ASSERT_FALSE(settings.save());
  json f = file_json();
  // The tun switch is stored as a mode text: false becomes "proxy", while the other switches are
  // stored as booleans.
  EXPECT_EQ(f["mode"], "proxy");
  EXPECT_EQ(f["killswitch"], false);
  EXPECT_EQ(f["always_on"], true);
  EXPECT_EQ(f["window"], "1500x900");
  EXPECT_EQ(f["import_dir"], "/home/u/Загрузки");
  // A key that the typed settings do not know must survive a load and save unchanged.
  EXPECT_EQ(f["extra"], json::array({1}));
  EXPECT_EQ(settings.switches(), s);

  // Only the two modes exist; anything else is TUN mode.
  settings.set_mode("vpn");
  EXPECT_EQ(settings.mode(), "tun");

  // The parent directory does not exist, so the save has nowhere to write and must fail.
  NodeStore unwritable(state, protection, {data.path() / "missing" / "servers.json", seed_file()});
  Settings broken(state, unwritable);
  // save() returns an optional error text: empty means success, a value carries the reason.
  auto error = broken.save();
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->empty());
}

ImportResult read_of(std::vector<ServerNode> nodes, int broken = 0, std::vector<std::string> skipped = {}) {
  return ImportResult{std::move(nodes), broken, std::move(skipped)};
}

// Identity is address, port and id. The stored port is the text "443" and the imported one the
// number 443, yet they match. Of the five nodes read, the first two are already stored, the third
// is new, the fourth repeats the third and the fifth is new, giving 2 added and 3 duplicates.
TEST(MergeImport, SameAddressPortAndIdAsTextIsADuplicate) {
  std::vector<ServerNode> stored = {{{"ip", "1.1.1.1"}, {"port", "443"}, {"id", "a"}, {"proto", "trojan"}},
                                    {{"ip", "2.2.2.2"}, {"id", "b"}}};
  ImportOutcome out = merge_import(
      stored,
      read_of({
          {{"ip", "1.1.1.1"}, {"port", 443}, {"id", "a"}, {"proto", "vless"}},  // protocol not compared
          {{"ip", "2.2.2.2"}, {"port", 443}, {"id", "b"}},                      // absent port is 443
          {{"ip", "2.2.2.2"}, {"port", 8443}, {"id", "b"}},                     // new
          {{"ip", "2.2.2.2"}, {"port", 8443}, {"id", "b"}, {"name", "again"}},  // repeated in the import
          {{"ip", "1.1.1.1:443"}, {"id", ""}},                                  // fields are not run together
      }));
  EXPECT_EQ(out.found, 5);
  EXPECT_EQ(out.added, 2);
  EXPECT_EQ(out.duplicates, 3);
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[2]["port"], 8443);
  EXPECT_EQ(stored[3]["ip"], "1.1.1.1:443");
}

// Thousands of identities, repeated within the list, within the import and across both, must
// be told apart exactly as a set of the identity texts tells them.
TEST(MergeImport, LargeListsKeepExactlyTheFirstOfEachIdentity) {
  auto node = [](int i, const char* name) {
    return ServerNode{{"ip", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250)},
                      {"port", 443 + i % 3},
                      {"id", "u" + std::to_string(i % 7)},
                      {"name", name}};
  };
  std::vector<ServerNode> stored;
  // The last 500 entries repeat the first 500, and the merge has to leave those stored repeats in
  // place.
  for (int i = 0; i < 3000; ++i) stored.push_back(node(i % 2500, "stored"));
  std::vector<ServerNode> fresh;
  // 7919 and 5200 share no factor, so the first 5200 steps visit each value below 5200 once, in
  // scattered order, and the last 800 repeat some. Of the 5200 values 2500 are stored already, so
  // 2700 are added and 2500 + 800 = 3300 are duplicates.
  for (int i = 0; i < 6000; ++i) fresh.push_back(node((i * 7919) % 5200, "read"));

  std::set<std::string> seen;
  for (const auto& n : stored) seen.insert(import_identity(n));
  std::vector<ServerNode> expected = stored;
  int duplicates = 0;
  for (const auto& n : fresh) {
    if (seen.insert(import_identity(n)).second) {
      expected.push_back(n);
    } else {
      ++duplicates;
    }
  }
  // These two guards keep the test meaningful: if the generated lists stopped overlapping or
  // stopped adding nodes, it would fail here.
  ASSERT_GT(duplicates, 1000);
  ASSERT_GT(expected.size(), stored.size() + 1000);

  ImportOutcome out = merge_import(stored, read_of(fresh));
  EXPECT_EQ(out.duplicates, duplicates);
  EXPECT_EQ(out.added, static_cast<int>(expected.size()) - 3000);
  // Comparing whole lists also checks the order and that the first copy of a repeated node is the
  // one kept.
  EXPECT_EQ(stored, expected);
}

TEST(MergeImport, ToastTexts) {
  auto toast_of = [](ImportOutcome o) { return import_toast(o); };
  ImportOutcome none;
  EXPECT_EQ(toast_of(none).text, "Вставьте ссылки или JSON-конфиг sing-box");
  none.skipped_kinds = {"tuic", "wireguard", "hysteria2 (нет адреса/пароля)"};
  Toast t = toast_of(none);
  // The joined list of kinds is cut after 40 characters, counted as characters and not UTF-8
  // bytes.
  EXPECT_EQ(t.text, "Нечего импортировать: tuic, wireguard, hysteria2 (нет адреса/п");
  EXPECT_EQ(t.tone, app::Tone::warning);
  EXPECT_EQ(t.duration_ms, 2600);

  ImportOutcome all_known;
  all_known.found = 2;
  all_known.duplicates = 2;
  EXPECT_EQ(toast_of(all_known).text, "Уже добавлено");

  // Russian picks the noun form by number: 21 takes the singular, 22 the form for two to four, and
  // 25 the plural. With found equal to added there is no bracketed remainder.
  for (auto [added, word] : {std::pair{21, "узел"}, {22, "узла"}, {25, "узлов"}}) {
    ImportOutcome o;
    o.found = o.added = added;
    EXPECT_EQ(toast_of(o).text, "Импортировано " + std::to_string(added) + " " + word);
  }
  ImportOutcome mixed;
  mixed.found = 4;
  mixed.added = 1;
  mixed.duplicates = 3;
  mixed.skipped = 2;
  mixed.skipped_kinds = {"wireguard"};
  t = toast_of(mixed);
  EXPECT_EQ(t.text, "Импортировано 1 узел (дубликатов: 3, пропущено: 2)");
  EXPECT_EQ(t.tone, app::Tone::success);
  EXPECT_EQ(t.duration_ms, 2800);
}

TEST_F(StoreTest, ImportThatAddsNothingLeavesTheFileAlone) {
  write_text(servers_file(), R"({"servers": [{"ip": "1.1.1.1", "id": "a"}], "device_id": "x"})");
  std::unique_ptr<NodeStore> store;
  load(&store);
  const std::string before = test::read_file(servers_file());
  std::filesystem::remove(servers_file());  // a save would bring it back
  // The stored node has no port, which counts as 443, so the only readable node is a duplicate.
  // The broken count is passed through even though nothing is added.
  ImportOutcome out = store->import_nodes(read_of({{{"ip", "1.1.1.1"}, {"port", 443}, {"id", "a"}}}, 1));
  EXPECT_EQ(out.added, 0);
  EXPECT_EQ(out.broken, 1);
  EXPECT_FALSE(std::filesystem::exists(servers_file()));
  write_text(servers_file(), before);
  out = store->import_nodes(read_of({{{"ip", "3.3.3.3"}}}));
  EXPECT_EQ(out.added, 1);
  EXPECT_TRUE(out.save_error.empty());
  EXPECT_EQ(file_json()["servers"].size(), 2u);
}

}  // namespace
}  // namespace korvi::test
