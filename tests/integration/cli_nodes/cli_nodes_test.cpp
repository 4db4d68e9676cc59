#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/json.h"
#include "test_support/child_env.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::json;
namespace {

namespace fs = std::filesystem;

// The stream closes at the end of the statement, so the text is on disk before a client is
// started.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The lines hold standard output only; standard error is not captured.
struct CliRun {
  int code = -1;
  std::vector<std::string> lines;
};

// korvi-cli with its per-user folders inside `home`, so the user's real ones are never touched.
class CliNodes : public ::testing::Test {
 protected:
  fs::path data() const { return root.path() / "data"; }
  fs::path res() const { return root.path() / "res"; }
  fs::path home() const { return root.path() / "home"; }
  void SetUp() override {
    fs::create_directories(data());
    fs::create_directories(res());
    fs::create_directories(home());
  }

  CliRun run_nodes() { return run({"nodes"}); }
  CliRun run(const std::vector<std::string>& command) {
    std::vector<std::string> args = {KORVI_CLI_PATH, "--data-dir", data().string(), "--resource-dir",
                                     res().string()};
    args.insert(args.end(), command.begin(), command.end());
    test::ChildEnv env(
        {{"HOME", home().string()}, {"XDG_DATA_HOME", (home() / "share").string()}, {"LOCALAPPDATA", {}}});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.envp());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    CliRun r;
    EXPECT_EQ(rc, 0);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    return r;
  }

  // Reads the disk on each call, so a test sees the state after its latest run. A missing or
  // malformed file throws and fails the test.
  json file() const { return json::parse(test::read_file(data() / "servers.json")); }

  test::TempDir root;
};

TEST_F(CliNodes, EmptyDirectoryGetsFallbackNodeAndDeviceId) {
  CliRun r = run_nodes();
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  json f = file();
  EXPECT_TRUE(std::regex_match(f["device_id"].get<std::string>(), std::regex("[0-9a-f]{20}")));
  ASSERT_EQ(f["servers"].size(), 1u);
  json line = json::parse(r.lines[0]);
  EXPECT_EQ(line["index"], 0);
  // A key is address, port and protocol joined by colons, and the fallback node ends in
  // :443:vless.
  EXPECT_EQ(line["key"], f["servers"][0]["ip"].get<std::string>() + ":443:vless");
  EXPECT_EQ(line["node"], f["servers"][0]);
  // Comparing the raw line also fixes the compact layout, which the parsed checks above cannot
  // see.
  EXPECT_EQ(r.lines[0], json({{"index", 0}, {"key", line["key"]}, {"node", f["servers"][0]}}).dump());
  // A second start reads what the first wrote and changes nothing.
  std::string before = test::read_file(data() / "servers.json");
  EXPECT_EQ(run_nodes().lines, r.lines);
  EXPECT_EQ(test::read_file(data() / "servers.json"), before);
}

TEST_F(CliNodes, DamagedFileIsKeptAndFreshOneWritten) {
  // The text breaks off inside the servers array, so it cannot be parsed, yet it still holds an
  // address the user may want back.
  const std::string damaged = "{\"servers\": [{\"ip\": \"10.1.1.1\"}, ";
  write_text(data() / "servers.json", damaged);
  write_text(res() / "default_servers.json",
             R"({"servers": [{"name": "Seed", "ip": "10.2.2.2", "port": 8443}]})");
  CliRun r = run_nodes();
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(json::parse(r.lines[0])["key"], "10.2.2.2:8443:vless");
  std::vector<fs::path> kept;
  for (auto& e : fs::directory_iterator(data())) {
    // Only the start of the name is matched, as what follows the last dash is left open.
    if (e.path().filename().string().rfind("servers.json.broken-", 0) == 0) kept.push_back(e.path());
  }
  // Exactly one copy, byte for byte the damaged text, while the seed from the resource folder
  // takes its place in servers.json.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(test::read_file(kept[0]), damaged);
  EXPECT_EQ(file()["servers"][0]["name"], "Seed");
  EXPECT_NE(test::read_file(data() / "app.log").find("servers.json не прочитан: "), std::string::npos);
}

TEST_F(CliNodes, UnknownKeysSurviveAndClearTokenIsProtected) {
  // The node has spaces around its address, no port and a proto of "SS"; the second entry is a
  // string rather than a node.
  write_text(data() / "servers.json", R"({"web_base": "http://127.0.0.1:1", "servers": [
      {"name": "Узел", "ip": " 1.2.3.4 ", "proto": "SS", "custom": {"a": [1, 2]}}, "junk"],
      "auth_token": "clear-token-123", "auth_login": "bob", "window": "1160x760"})");
  CliRun r = run_nodes();
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  json line = json::parse(r.lines[0]);
  // The address is trimmed, the absent port becomes 443 and "SS" counts as vless. The key
  // therefore cannot be built from the raw fields.
  EXPECT_EQ(line["key"], "1.2.3.4:443:vless");
  EXPECT_EQ(line["node"]["custom"], json::parse(R"({"a": [1, 2]})"));

  std::string text = test::read_file(data() / "servers.json");
  json f = json::parse(text);
  EXPECT_EQ(f["web_base"], "http://127.0.0.1:1");
  EXPECT_EQ(f["window"], "1160x760");
  EXPECT_EQ(f["auth_login"], "bob");
  EXPECT_EQ(f["servers"].size(), 1u);
  // The search covers the whole file, so the clear token may not survive under another key either.
  // The next check makes sure it was replaced and not just dropped.
  EXPECT_EQ(text.find("clear-token-123"), std::string::npos);
  EXPECT_FALSE(f["auth_token"].get<std::string>().empty());
  EXPECT_NE(text.find("\"name\": \"Узел\""), std::string::npos);

  fs::path key = home() / "share" / "VPN_KORVI" / "data_protection.key";
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  // The mask leaves only the permission bits. 0600 lets the owner alone read and write the key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CliNodes, ImportAddAppendsOnlyNewNodesAndCountsTheRest) {
  // The stored port is the text "443"; the link's is the number 443: still the same node.
  write_text(data() / "servers.json", R"({"servers": [
      {"name": "Old", "ip": "1.1.1.1", "port": "443", "id": "pw1", "proto": "trojan"}],
      "device_id": "0123456789abcdef0123", "window": "1200x800"})");
  // Traced in order: pw1 matches the stored node, pw2 is new, its second link matches the one just
  // added, and the last cannot be parsed. That gives found 3 = added 1 + duplicates 2, with broken
  // counted apart.
  CliRun r = run({"import", "--add",
                  "trojan://pw1@1.1.1.1:443#dup trojan://pw2@2.2.2.2:443#new "
                  "trojan://pw2@2.2.2.2:443#again vless://broken"});
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(json::parse(r.lines[0]), json::parse(R"({"found": 3, "added": 1, "duplicates": 2, "broken": 1,
      "skipped": 0, "skipped_kinds": []})"));
  json f = file();
  ASSERT_EQ(f["servers"].size(), 2u);
  // A different link name does not make a node new, and the stored entry keeps its own name.
  EXPECT_EQ(f["servers"][0]["name"], "Old");
  EXPECT_EQ(f["servers"][1]["ip"], "2.2.2.2");
  EXPECT_EQ(f["window"], "1200x800");
  for (auto& e : fs::directory_iterator(data()))  // written through a temporary renamed into place
    EXPECT_TRUE(e.path().filename() == "servers.json" || e.path().filename() == "app.log") << e.path();

  // Everything already there: the file is not written at all.
  const std::string before = test::read_file(data() / "servers.json");
  // The time is compared as well as the text, since rewriting the same bytes would leave the text
  // equal.
  const auto written = fs::last_write_time(data() / "servers.json");
  r = run({"import", "--add", "trojan://pw2@2.2.2.2:443#same trojan://pw1@1.1.1.1:443"});
  ASSERT_EQ(r.code, 0);
  // at throws when nothing was printed, so an empty answer fails the test cleanly.
  EXPECT_EQ(json::parse(r.lines.at(0))["added"], 0);
  EXPECT_EQ(json::parse(r.lines.at(0))["duplicates"], 2);
  EXPECT_EQ(test::read_file(data() / "servers.json"), before);
  EXPECT_EQ(fs::last_write_time(data() / "servers.json"), written);
}

TEST_F(CliNodes, ImportAddReportsSkippedKindsOfASingboxConfig) {
  write_text(data() / "servers.json",
             R"({"servers": [{"ip": "9.9.9.9"}], "device_id": "0123456789abcdef0123"})");
  write_text(root.path() / "config.json", R"({"outbounds": [
      {"type": "trojan", "tag": "t", "server": "3.3.3.3", "server_port": 443, "password": "p"},
      {"type": "wireguard", "tag": "w1"}, {"type": "wireguard", "tag": "w2"}, {"type": "direct"}]})");
  CliRun r = run({"import", "--add", test::read_file(root.path() / "config.json")});
  ASSERT_EQ(r.code, 0);
  json counts = json::parse(r.lines.at(0));
  EXPECT_EQ(counts["added"], 1);
  // Both wireguard outbounds are counted but their kind is listed once. The direct outbound is
  // neither counted nor listed.
  EXPECT_EQ(counts["skipped"], 2);
  EXPECT_EQ(counts["skipped_kinds"], json::array({"wireguard"}));
  EXPECT_EQ(file()["servers"].size(), 2u);
}

}  // namespace
}  // namespace korvi
