#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "app/json.h"
#include "cores/config_error.h"
#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"

extern char** environ;

namespace korvi {

using app::json;
using cores::ERR_HYSTERIA2_NO_PASSWORD, cores::ERR_HYSTERIA2_PROXY_MODE, cores::ERR_SINGBOX_BAD_UUID;
namespace {

struct CliRun {
  // Stays -1 when the spawn fails or a signal ends the child, a value no normal exit can give.
  int exit_code = -1;
  std::string out, err;
};

// korvi-cli with the given stdin text; stdout and stderr kept apart.
CliRun run_cli(const test::TempDir& dir, std::vector<std::string> args, const std::string& input) {
  // With files in place of pipes, the child cannot stall on a full pipe while the parent sits in
  // waitpid.
  auto in = dir.path() / "in.txt", out = dir.path() / "out.txt", err = dir.path() / "err.txt";
  { std::ofstream(in, std::ios::binary) << input; }
  args.insert(args.begin(), {KORVI_CLI_PATH, "--data-dir", (dir.path() / "data").string()});
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change between this loop and the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  CliRun r;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = test::read_file(out);
  r.err = test::read_file(err);
  return r;
}

std::vector<json> lines_of(const std::string& text) {
  std::vector<json> out;
  std::istringstream s(text);
  // The newline at the end of the text adds no empty entry: "a\nb\n" yields two lines, not three.
  for (std::string line; std::getline(s, line);) out.push_back(json::parse(line));
  return out;
}

const std::string kVless =
    R"({"name":"Узел","ip":"192.0.2.1","port":"8443","id":"5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab"})";

TEST(ConfigCli, XrayJsonlLinesAndSwitches) {
  test::TempDir dir;
  // Four kinds of line: a usable node, a protocol this core is refused for, text that is not JSON,
  // and JSON that is not an object. Each gets its own answer in the same position, and three
  // failures still leave exit code 0.
  const std::string input = kVless + "\n{\"ip\":\"h.example\",\"proto\":\"hysteria2\"}\nnot json\n[1]\n";
  CliRun r = run_cli(dir, {"xray-config", "--jsonl", "--no-dns-leak", "--no-turbo"}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  const json& config = lines[0]["config"];
  // The port went in as the string "8443" and must come out as a number.
  EXPECT_EQ(config["outbounds"][0]["settings"]["vnext"][0]["port"], 8443);
  EXPECT_EQ(config["routing"]["rules"].size(), 2u);  // localhost and the kill switch
  EXPECT_TRUE(config.contains("dns"));
  EXPECT_EQ(config["log"]["error"], (dir.path() / "data" / "xray.log").string());
  EXPECT_EQ(lines[1], json({{"error", ERR_HYSTERIA2_PROXY_MODE}}));
  EXPECT_TRUE(lines[2].contains("error"));
  EXPECT_TRUE(lines[3].contains("error"));
  // Non-ASCII stays as is on the compact lines too.
  EXPECT_EQ(r.out.find("\\u"), std::string::npos);

  if (test::v2ray_available()) {
    auto file = dir.path() / "cli_config.json";
    { std::ofstream(file) << config.dump(2); }
    EXPECT_EQ(
        test::run_program({KORVI_V2RAY_EXECUTABLE, "-test", "-config", file.string()}, dir.path() / "t.log"),
        0)
        << test::read_file(dir.path() / "t.log");
  }
}

TEST(ConfigCli, SingleNodePrintsTheTreeOrTheErrorWithCode2) {
  test::TempDir dir;
  CliRun ok = run_cli(dir, {"singbox-config", "-"}, kVless);
  ASSERT_EQ(ok.exit_code, 0) << ok.err;
  json tree = json::parse(ok.out);
  EXPECT_EQ(tree["outbounds"][0]["server_port"], 8443);
  // rfind with position 0 matches only at the very start, so this pins the two-space indent and
  // the key order as well.
  EXPECT_EQ(ok.out.rfind("{\n  \"log\": {\n    \"level\": \"warn\"", 0), 0u) << ok.out;

  CliRun arg = run_cli(dir, {"xray-config", kVless}, "");
  ASSERT_EQ(arg.exit_code, 0) << arg.err;
  // Four rules with the default switches, against two in the test above, which turns both switches
  // off.
  EXPECT_EQ(json::parse(arg.out)["routing"]["rules"].size(), 4u);

  CliRun bad = run_cli(dir, {"singbox-config", "-"}, R"({"ip":"h.example","proto":"hysteria2"})");
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, std::string(ERR_HYSTERIA2_NO_PASSWORD) + "\n");

  CliRun jsonl = run_cli(dir, {"singbox-config", "--jsonl"},
                         R"({"ip":"x","id":"bad"})"
                         "\n");
  // With --jsonl a bad node is reported as an object on standard output with exit code 0, unlike
  // the single-node form above, which uses standard error and code 2.
  EXPECT_EQ(jsonl.exit_code, 0);
  EXPECT_EQ(json::parse(jsonl.out), json({{"error", ERR_SINGBOX_BAD_UUID}}));
}

}  // namespace
}  // namespace korvi
