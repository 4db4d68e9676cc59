/*
 * Checks the way from servers.json into the state and back: where the node list comes from, how
 * settings are read, what a save writes and how the sign-in token is stored. Nodes come from the
 * data file, else from the seed file, else from the built-in fallback. A test writes its input
 * files first, then loads, then compares the state with the file and the log. Some tests build a
 * second store on the same state or the same file, to show what is carried by each. The token
 * tests use a fake data protection that counts its calls and can be told to fail.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "app/build_settings.h"
#include "nodes/token_codec.h"
#include "store_fixture.h"

namespace korvi::test {

using app::json;
using nodes::AppState, nodes::NodeStore, nodes::_server_key, nodes::base64_decode_strict,
    nodes::base64_encode, nodes::fallback_node, nodes::uuid_matches;
namespace {

namespace fs = std::filesystem;

// A node without a name shows up as "?", so it cannot drop out of a comparison unnoticed.
std::vector<std::string> node_names(const AppState& state) {
  std::vector<std::string> out;
  for (const auto& n : state.servers) out.push_back(n.value("name", std::string("?")));
  return out;
}

// The order comparisons below rely on app::json keeping keys in the order they were inserted; a
// type that sorts its keys would fail them.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

// The paths come in no fixed order, so callers use only the count, or the first entry once they
// know there is exactly one.
std::vector<fs::path> broken_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("servers.json.broken-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

// Neither the data file nor the seed file is written here, so the load has to go down to the
// built-in node.
TEST_F(StoreTest, FreshInstallTakesFallbackNodeAndWritesFile) {
  json file = load();
  ASSERT_EQ(state.servers.size(), 1u);
  EXPECT_EQ(state.servers[0], fallback_node());
  // ":443:vless" is 10 characters long. Only this tail of the key is checked, which leaves the
  // built-in node's address open.
  EXPECT_EQ(_server_key(state.servers[0]).substr(_server_key(state.servers[0]).size() - 10), ":443:vless");

  EXPECT_EQ(keys_of(fallback_node()),
            (std::vector<std::string>{"name", "country", "ip", "port", "id", "proto", "sni", "pbk", "sid",
                                      "fp", "flow", "type", "security", "spiderX"}));
  EXPECT_TRUE(uuid_matches(fallback_node()["id"].get<std::string>()));

  // No file has set these values, so they are the defaults of a new install.
  EXPECT_FALSE(state.turbo_mode);
  EXPECT_TRUE(state.kill_switch_mode);
  EXPECT_TRUE(state.dns_leak_mode);
  EXPECT_FALSE(state.always_on_mode);
  EXPECT_TRUE(state.auto_reconnect_mode);
  EXPECT_TRUE(state.auto_failover_mode);
  EXPECT_TRUE(state.auto_node_mode);
  EXPECT_EQ(state.vpn_mode, "tun");

  EXPECT_TRUE(std::regex_match(state.device_id, std::regex("[0-9a-f]{20}"))) << state.device_id;
  // A UUID written without hyphens has its version digit at index 12, after the first 8 + 4
  // digits, and that digit is 4 for a random UUID.
  EXPECT_EQ(state.device_id[12], '4');
  EXPECT_EQ(file["device_id"], state.device_id);

  // The id was stored first, then the save appended its keys in their fixed order.
  EXPECT_EQ(keys_of(file), (std::vector<std::string>{"device_id", "servers", "turbo", "killswitch",
                                                     "dns_leak", "always_on", "autoreconnect", "autofailover",
                                                     "autonode", "auth_token", "auth_login", "mode"}));
  EXPECT_EQ(file["servers"][0], fallback_node());
}

// The input has its keys in an unusual order and includes "web_base" and "window", which a save
// does not add by itself. Both must survive with their values, and keys already present keep their
// places.
TEST_F(StoreTest, WriteFormatKeepsPlacesIndentsByFourAndKeepsNonAscii) {
  write_text(servers_file(), R"({"mode": "proxy", "web_base": "http://127.0.0.1:9", "device_id": "abc",
    "servers": [{"zz": 1, "name": "Узел ✓", "ip": "10.0.0.1"}], "window": "1160x760"})");
  load();
  // The save goes through a new store that has loaded nothing itself, so the result must not
  // depend on data held only by the store that did the load.
  ASSERT_TRUE(make_store()->save_servers());
  std::string text = test::read_file(servers_file());
  EXPECT_NE(text.find("\n    \"mode\": \"proxy\",\n    \"web_base\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"name\": \"Узел ✓\""), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  // A node stands two levels deep, so its brace is indented by 8 spaces and its keys by 12. "zz"
  // stays ahead of "name", so the key order inside a node is kept too.
  EXPECT_NE(text.find("\n        {\n            \"zz\": 1,"), std::string::npos) << text;

  json file = json::parse(text);
  // The first five keys are those of the input in their old order; the missing ones follow in the
  // order in which a save adds them.
  EXPECT_EQ(keys_of(file),
            (std::vector<std::string>{"mode", "web_base", "device_id", "servers", "window", "turbo",
                                      "killswitch", "dns_leak", "always_on", "autoreconnect", "autofailover",
                                      "autonode", "auth_token", "auth_login"}));
  EXPECT_EQ(file["device_id"], "abc");
  EXPECT_EQ(file["window"], "1160x760");
}

// nullopt means that the file is not created at all, which differs from a file holding the text
// "null"; both are among the cases.
struct LoadCase {
  const char* name;
  std::optional<std::string> data;  // servers.json, absent when nullopt
  std::optional<std::string> seed;  // default_servers.json
  std::vector<std::string> nodes;   // names after the load
  bool turbo;
  std::string mode;
  std::string login;
  bool broken_copy;       // a damaged data file was kept aside
  const char* log_piece;  // expected in app.log, or nullptr
};

// StoreTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second ::testing::Test base.
class LoadCases : public StoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadCases, Load) {
  const LoadCase& c = GetParam();
  if (c.data) write_text(servers_file(), *c.data);
  if (c.seed) write_text(seed_file(), *c.seed);
  json file = load();
  EXPECT_EQ(node_names(state), c.nodes);
  EXPECT_EQ(state.turbo_mode.load(), c.turbo);
  EXPECT_EQ(state.vpn_mode, c.mode);
  EXPECT_EQ(state.auth_login, c.login);
  // Also checks the opposite: a case that is not marked as damaged must leave no copy behind.
  EXPECT_EQ(broken_copies(data.path()).size(), c.broken_copy ? 1u : 0u);
  if (c.log_piece) {
    EXPECT_NE(app_log().find(c.log_piece), std::string::npos) << app_log();
  }
  // Whatever was loaded is what the file now holds.
  EXPECT_EQ(file["servers"], json(state.servers));
  // This holds because no case stores a device_id: each load creates one and saves, which also
  // writes the cleaned mode, such as "proxy" for " PROXY ". A case with both nodes and an id would
  // leave the file untouched, and a missing "mode" would fail here.
  EXPECT_EQ(file["mode"], state.vpn_mode);
}

// The 7 between the nodes must be skipped, leaving S1 and S2. Unlike a bad entry in servers.json,
// it leads to no copy being put aside.
const std::string kSeedObject =
    R"({"servers": [{"name": "S1"}, 7, {"name": "S2"}], "turbo": true, "killswitch": false, "web_base": "x"})";
const std::string kFallbackName = build::FALLBACK_NAME;

// With an empty stored list the nodes come from the seed, and so does turbo if the data file lacks
// it, while a stored "turbo": false wins. One valid node is enough to ignore the seed: [1, A, [],
// B] gives A and B. The text "false" for turbo counts as on. A top-level null is an empty file
// without a copy, but a top-level list is damage and is kept. A damaged seed is logged with a
// different text depending on whether a data file exists.
INSTANTIATE_TEST_SUITE_P(
    Store, LoadCases,
    ::testing::Values(
        LoadCase{
            "NothingAtAll", std::nullopt, std::nullopt, {kFallbackName}, false, "tun", "", false, nullptr},
        LoadCase{"SeedObjectWhenNoDataFile",
                 std::nullopt,
                 kSeedObject,
                 {"S1", "S2"},
                 true,
                 "tun",
                 "",
                 false,
                 nullptr},
        LoadCase{"SeedBareList",
                 std::nullopt,
                 R"([{"name": "L1"}, "x", null, {"name": "L2"}])",
                 {"L1", "L2"},
                 false,
                 "tun",
                 "",
                 false,
                 nullptr},
        LoadCase{"EmptyListTakesSeedNodesKeepsStoredSettings",
                 R"({"servers": [], "mode": "proxy", "auth_login": "  bob  "})",
                 kSeedObject,
                 {"S1", "S2"},
                 true,
                 "proxy",
                 "bob",
                 false,
                 nullptr},
        LoadCase{"StoredTurboWinsOverSeed",
                 R"({"servers": [], "turbo": false})",
                 kSeedObject,
                 {"S1", "S2"},
                 false,
                 "tun",
                 "",
                 false,
                 nullptr},
        LoadCase{"NonObjectEntriesDropped",
                 R"({"servers": [1, {"name": "A"}, [], {"name": "B"}]})",
                 kSeedObject,
                 {"A", "B"},
                 false,
                 "tun",
                 "",
                 true,
                 "В servers.json есть записи servers, которые не являются узлами"},
        LoadCase{"ModeInCapitals",
                 R"({"servers": [{"name": "A"}], "mode": " PROXY "})",
                 std::nullopt,
                 {"A"},
                 false,
                 "proxy",
                 "",
                 false,
                 nullptr},
        LoadCase{"UnknownModeIsTun",
                 R"({"servers": [{"name": "A"}], "mode": "vpn"})",
                 std::nullopt,
                 {"A"},
                 false,
                 "tun",
                 "",
                 false,
                 nullptr},
        LoadCase{"TurboTextFalseIsOn",
                 R"({"servers": [{"name": "A"}], "turbo": "false"})",
                 std::nullopt,
                 {"A"},
                 true,
                 "tun",
                 "",
                 false,
                 nullptr},
        LoadCase{"TopLevelListIsEmptyAndKept",
                 R"([{"name": "A"}])",
                 std::nullopt,
                 {kFallbackName},
                 false,
                 "tun",
                 "",
                 true,
                 nullptr},
        LoadCase{
            "TopLevelNullIsEmpty", "null", std::nullopt, {kFallbackName}, false, "tun", "", false, nullptr},
        LoadCase{"DamagedDataFileIsKeptAside",
                 R"({"servers": [{"name": "A"})",
                 kSeedObject,
                 {"S1", "S2"},
                 true,
                 "tun",
                 "",
                 true,
                 "servers.json не прочитан: "},
        LoadCase{"DamagedSeedGivesFallback",
                 std::nullopt,
                 "{oops",
                 {kFallbackName},
                 false,
                 "tun",
                 "",
                 false,
                 "servers.json не прочитан: "},
        LoadCase{"DamagedSeedWithEmptyList",
                 R"({"servers": []})",
                 "{oops",
                 {kFallbackName},
                 false,
                 "tun",
                 "",
                 false,
                 "Стартовый список узлов не прочитан: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The text lacks its closing brackets, and it ends in a line break and holds non-ASCII letters, so
// a copy that was re-encoded or trimmed would not match.
TEST_F(StoreTest, DamagedFileKeepsItsBytesAndNewFileReplacesIt) {
  const std::string damaged = "{\"servers\": [{\"name\": \"Мой узел\"}\n";
  write_text(servers_file(), damaged);
  load();
  auto copies = broken_copies(data.path());
  ASSERT_EQ(copies.size(), 1u);
  // The copy's suffix is eight digits, a hyphen and six digits.
  EXPECT_TRUE(
      std::regex_match(copies[0].filename().string(), std::regex(R"(servers\.json\.broken-\d{8}-\d{6})")))
      << copies[0];
  EXPECT_EQ(test::read_file(copies[0]), damaged);
  EXPECT_NO_THROW(file_json());
  // Later saves do not move the good file away again.
  ASSERT_TRUE(make_store()->save_servers());
  EXPECT_EQ(broken_copies(data.path()).size(), 1u);
}

// The brackets are balanced, so this is valid JSON and only its depth makes it count as damaged.
// Nesting of 100000 levels could exhaust the stack of code that walks it recursively.
TEST_F(StoreTest, DeeplyNestedFileIsDamagedNotACrash) {
  const std::string deep =
      R"({"servers": [{"name": "A", "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}]}";
  write_text(servers_file(), deep);
  load();
  EXPECT_EQ(state.servers.size(), 1u);
  EXPECT_EQ(state.servers[0], fallback_node());
  EXPECT_EQ(broken_copies(data.path()).size(), 1u);
  EXPECT_NE(app_log().find("servers.json не прочитан: "), std::string::npos);

  // Ordinary nesting, as a core's own options may bring, is read as it stands.
  std::string nested = std::string(50, '[') + std::string(50, ']');
  // With the outer object, the list and the node this makes 53 levels, which must still load. The
  // depth limit therefore has to lie between this and the 100003 levels above.
  write_text(servers_file(), R"({"servers": [{"name": "B", "x": )" + nested + "}]}");
  load();
  EXPECT_EQ(state.servers[0]["name"], "B");
}

// Both the list and the id are present, so the load has no reason to save. The id is trimmed in
// memory only: the file keeps its spaces and stays the same byte for byte.
TEST_F(StoreTest, ExistingListAndDeviceIdAreNotRewrittenAtLoad) {
  const std::string text = R"({"servers": [{"name": "A"}], "device_id": " 0123456789abcdef0123 "})";
  write_text(servers_file(), text);
  load();
  EXPECT_EQ(test::read_file(servers_file()), text);
  EXPECT_EQ(state.device_id, "0123456789abcdef0123");
}

// A missing id alone is enough for the load to save the file, and the stored node must come
// through that save unchanged.
TEST_F(StoreTest, MissingDeviceIdIsCreatedAndSaved) {
  write_text(servers_file(), R"({"servers": [{"name": "A"}]})");
  json file = load();
  EXPECT_EQ(file["device_id"].get<std::string>().size(), 20u);
  EXPECT_EQ(file["servers"][0]["name"], "A");
}

TEST_F(StoreTest, FailedSaveLogsAndKeepsRecordInMemory) {
  std::unique_ptr<NodeStore> store;
  write_text(servers_file(), R"({"servers": [{"name": "A"}], "device_id": "x"})");
  load(&store);
  // This store shares the state with the first one, but its file lies in a folder that does not
  // exist, so the write fails.
  NodeStore broken(state, protection, {data.path() / "missing" / "servers.json", seed_file()});
  state.vpn_mode = "proxy";
  EXPECT_FALSE(broken.save_servers());
  EXPECT_NE(app_log().find("Не удалось сохранить servers.json: "), std::string::npos);
  // The settings record in memory takes the new mode although nothing reached the disk.
  EXPECT_EQ(state._raw_settings["mode"], "proxy");
}

TEST_F(StoreTest, TokenIsStoredProtectedAndReadBack) {
  write_text(servers_file(), R"({"servers": [{"name": "A"}], "device_id": "x"})");
  std::unique_ptr<NodeStore> store;
  load(&store);
  state.auth_token = "secret-token";
  state.auth_login = "bob";
  ASSERT_TRUE(store->save_servers());
  std::string text = test::read_file(servers_file());
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
  std::string blob;
  ASSERT_TRUE(base64_decode_strict(file_json()["auth_token"].get<std::string>(), blob));
  // The fake puts its marker in front of what it protects, so finding it here shows that the token
  // went through the protection and was not merely Base64-encoded.
  EXPECT_EQ(blob.rfind(platform::FakeDataProtection::MARKER, 0), 0u);

  // A second, empty state is filled by its own store, so the token and the login can only have
  // come from the file.
  AppState again;
  NodeStore reader(again, protection, {servers_file(), seed_file()});
  reader.load_servers();
  EXPECT_EQ(again.auth_token, "secret-token");
  EXPECT_EQ(again.auth_login, "bob");
  // Unchanged token: saved again without a new encryption, so the stored text stays the same.
  int calls = protection.protect_calls;
  ASSERT_TRUE(reader.save_servers());
  EXPECT_EQ(protection.protect_calls, calls);
  EXPECT_EQ(test::read_file(servers_file()), text);
}

// "QUJDRA==" decodes to "ABCD", so successful decoding does not prove that a value is protected.
// The file has a list and an id, yet the load still rewrites it, because the clear token must not
// stay on disk.
TEST_F(StoreTest, ClearTokenFromOlderVersionIsUsedAndProtectedAtOnce) {
  // Both a token that is not Base64 and one that happens to be are clear values.
  for (std::string token : {"plain.token-1", "QUJDRA=="}) {
    write_text(servers_file(),
               R"({"servers": [{"name": "A"}], "device_id": "x", "auth_token": ")" + token + "\"}");
    // Each round has its own state, so the first token cannot pass for the second.
    AppState st;
    NodeStore store(st, protection, {servers_file(), seed_file()});
    store.load_servers();
    EXPECT_EQ(st.auth_token, token);
    std::string stored = file_json()["auth_token"];
    EXPECT_NE(stored, token);
    std::string blob;
    ASSERT_TRUE(base64_decode_strict(stored, blob));
    // Turning the stored text back into the token shows that it was protected, not just replaced
    // by something else.
    EXPECT_EQ(protection.unprotect(blob).plain, token);
  }
}

// The marker makes the value count as protected, so it is not taken for a clear token as in the
// test above. The bytes after it cannot be decrypted, so the token becomes empty while the login
// name stays.
TEST_F(StoreTest, UndecryptableTokenMeansSignedOut) {
  std::string damaged = base64_encode(std::string(platform::FakeDataProtection::MARKER) + "\xff\xfe");
  write_text(servers_file(),
             R"({"servers": [{"name": "A"}], "device_id": "x", "auth_login": "bob", "auth_token": ")" +
                 damaged + "\"}");
  load();
  EXPECT_EQ(state.auth_token, "");
  EXPECT_EQ(state.auth_login, "bob");
  EXPECT_NE(app_log().find("Сохранённый токен входа не расшифрован"), std::string::npos);
}

// The save still reports success and writes an empty text in place of the token. The token stays
// in memory, so the running session keeps it.
TEST_F(StoreTest, TokenNeverWrittenInClearWhenProtectionFails) {
  write_text(servers_file(), R"({"servers": [{"name": "A"}], "device_id": "x"})");
  std::unique_ptr<NodeStore> store;
  load(&store);
  protection.fail_protect = true;
  state.auth_token = "secret-token";
  ASSERT_TRUE(store->save_servers());
  EXPECT_EQ(file_json()["auth_token"], "");
  EXPECT_EQ(state.auth_token, "secret-token");
  EXPECT_NE(app_log().find("Токен входа не сохранён"), std::string::npos);
}

}  // namespace
}  // namespace korvi::test
