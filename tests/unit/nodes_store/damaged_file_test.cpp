/*
 * Checks what happens to a servers.json that cannot be taken over in full: its content is kept in
 * the same folder under a "servers.json.broken-" name, the log gets a line, and the list holds the
 * nodes that could be read or the fallback node. Each test writes a file, loads it through the
 * StoreTest fixture and then looks at the state, the folder and the log. The last test covers a
 * device id of the wrong type, which is replaced by a new one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace korvi::test {

using app::json;
using nodes::fallback_node;
namespace {

namespace fs = std::filesystem;

// rfind(prefix, 0) == 0 is a "starts with" test, so servers.json itself is not counted.
std::vector<std::string> broken_names(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.rfind("servers.json.broken-", 0) == 0) out.push_back(name);
  }
  // directory_iterator gives entries in no fixed order; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// `logged` is searched for as a part of the log, so it need not be the whole line. `nodes` is
// compared in order.
struct ShapeCase {
  const char* what;
  std::string text;  // empty: a folder stands where the file should be
  std::string logged;
  std::vector<std::string> nodes;  // what the list holds after load
};

// Whatever would drop something the file holds keeps the file aside first, with its own line.
TEST_F(StoreTest, FilesWhoseNodesWouldBeDroppedAreKeptAside) {
  const std::string fallback = fallback_node()["name"];
  const std::vector<ShapeCase> cases = {
      {"servers is an object",
       R"({"servers": {"a": {"name": "A"}}, "device_id": "x"})",
       "В servers.json есть записи servers, которые не являются узлами",
       {fallback}},
      {"servers lists texts",
       R"({"servers": ["vless://x@h:1"], "device_id": "x"})",
       "В servers.json есть записи servers, которые не являются узлами",
       {fallback}},
      {"servers mixes nodes and numbers",
       R"({"servers": [{"name": "A"}, 5], "device_id": "x"})",
       "В servers.json есть записи servers, которые не являются узлами",
       {"A"}},
      {"top-level list",
       R"([{"name": "A"}])",
       "servers.json не прочитан: в файле не объект настроек",
       {fallback}},
      {"top-level number", "5", "servers.json не прочитан: в файле не объект настроек", {fallback}},
      {"a folder", "", "servers.json не прочитан: это папка, а не файл", {fallback}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copies left by the previous case would break the count of exactly one below.
    for (auto& e : fs::directory_iterator(data.path())) fs::remove_all(e.path());
    // The folder gets a child, so the check further down can tell that it was moved aside with its
    // contents and not replaced by an empty one.
    if (c.text.empty()) {
      fs::create_directories(servers_file() / "inside");
    } else {
      write_text(servers_file(), c.text);
    }
    auto store = make_store();
    store->load_servers();
    std::vector<std::string> names;
    for (const auto& n : state.servers) names.push_back(n.value("name", ""));
    EXPECT_EQ(names, c.nodes);
    ASSERT_TRUE(store->save_servers());
    // Counted after both the load and the save, so a save that put the file aside a second time
    // would show up here.
    auto copies = broken_names(data.path());
    ASSERT_EQ(copies.size(), 1u);
    if (c.text.empty()) {
      EXPECT_TRUE(fs::exists(data.path() / copies[0] / "inside"));
    } else {
      EXPECT_EQ(read_file(data.path() / copies[0]), c.text);
    }
    EXPECT_NE(app_log().find(c.logged), std::string::npos) << app_log();
    EXPECT_NE(app_log().find("Повреждённый servers.json сохранён как " + copies[0]), std::string::npos);
  }

  // Nothing to lose: no copy, no line.
  for (const char* text :
       {R"({"servers": [], "device_id": "x"})", R"({"servers": null, "device_id": "x"})"}) {
    SCOPED_TRACE(text);
    // The log stays open (and Windows keeps an open file's name): only this load's lines count.
    for (auto& e : fs::directory_iterator(data.path())) {
      if (e.path().filename() != "app.log") fs::remove_all(e.path());
    }
    // Earlier cases have already logged the same text, so the search below starts at the log's
    // present end.
    const std::size_t mark = app_log().size();
    write_text(servers_file(), text);
    load();
    EXPECT_TRUE(broken_names(data.path()).empty());
    EXPECT_EQ(app_log().find("не являются узлами", mark), std::string::npos);
  }
}

// Twelve damaged files are loaded in turn, numbered 0 to 11, and the contents show which copies
// survive: 7 to 11, the last five.
TEST_F(StoreTest, OnlyTheNewestFiveBrokenCopiesStay) {
  for (int i = 0; i < 12; ++i) {
    write_text(servers_file(), "{broken " + std::to_string(i));
    load();
  }
  auto copies = broken_names(data.path());
  ASSERT_EQ(copies.size(), 5u);
  std::vector<std::string> kept;
  for (const auto& name : copies) kept.push_back(read_file(data.path() / name));
  // Sorted as text, so "{broken 10" and "{broken 11" come before "{broken 7", as in the expected
  // list.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept,
            (std::vector<std::string>{"{broken 10", "{broken 11", "{broken 7", "{broken 8", "{broken 9"}));
}

// The node list is valid here, so only the id is at fault. A list, a number, an object and a
// boolean are each replaced by a new id of 20 lowercase hex digits, and the file must hold that
// same id after the load.
TEST_F(StoreTest, DeviceIdThatIsNotATextCountsAsMissing) {
  for (const char* id : {R"(["d1", "d2"])", "12345", R"({"id": "d1"})", "true"}) {
    SCOPED_TRACE(id);
    write_text(servers_file(), std::string(R"({"servers": [{"name": "A"}], "device_id": )") + id + "}");
    json file = load();
    EXPECT_EQ(state.device_id.size(), 20u) << state.device_id;
    EXPECT_EQ(state.device_id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(file["device_id"], state.device_id);
  }
}

}  // namespace
}  // namespace korvi::test
