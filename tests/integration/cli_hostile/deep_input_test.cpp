/*
 * Feeds JSON nested 50,000 levels deep to the commands that read it, either on standard input or
 * from a data file, and checks that each run ends with its expected exit code instead of a crash.
 * The cases are rows of one parameterized test: a row names the command, places the deep value,
 * and says which text must appear and whether in stderr or the application log.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "test_support/cli_runner.h"

namespace korvi {
namespace {

// Deep enough to overflow the stack of any recursive walk over the value.
std::string deep_value() {
  // The brackets balance, so the text is valid JSON and its depth is the only reason to refuse it.
  return std::string(50000, '[') + std::string(50000, ']');
}

std::string deep_node() {
  return R"({"name": "A", "ip": "1.2.3.4", "port": 443, "x": )" + deep_value() + "}";
}

// A row uses either node_on_stdin or file with file_text; file is null when the input comes on
// stdin.
struct DeepCase {
  const char* name;
  std::vector<std::string> args;
  bool node_on_stdin;  // the deep node is the command's input
  const char* file;    // or a data file holding it
  std::string file_text;
  int code;
  const char* where;  // "err" or "log": where the refusal is told
  std::string told;
};

// GoogleTest finds this overload by argument lookup and prints the short name instead of the
// case's contents, which can hold 100,000 brackets.
void PrintTo(const DeepCase& c, std::ostream* os) {
  *os << c.name;
}

class DeepInput : public test::CliFixture, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepInput, IsRefusedWithAClearErrorNotACrash) {
  const DeepCase& c = GetParam();
  // The file must be in place before the command starts, as the run reads it.
  if (c.file) write(c.file, c.file_text);
  test::CliResult r = run(c.args, c.node_on_stdin ? deep_node() : "");
  // Failure messages are cut to 2000 characters, since the output could repeat the deep input.
  EXPECT_EQ(r.code, c.code) << r.err.substr(0, 2000);
  // In a sanitizer build a stack overflow is reported on stderr under the sanitizer's name, so
  // this catches it apart from the exit code.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 2000);
  const std::string& told = std::string(c.where) == "err" ? r.err : app_log();
  // An empty told is found in any text, so for such rows the exit code and the sanitizer check
  // decide.
  EXPECT_NE(told.find(c.told), std::string::npos) << told.substr(0, 2000);
}

const std::string kTooDeep = "слишком глубокая вложенность JSON";

// The expected codes differ by input: 2 for a bad node on stdin, 1 for an unreadable servers.json,
// and 0 for the sysproxy commands, which finish despite the damaged file.
INSTANTIATE_TEST_SUITE_P(
    Readers, DeepInput,
    ::testing::Values(
        DeepCase{
            "label", {"label", "-"}, true, nullptr, "", 2, "err", "ожидается JSON-объект узла: " + kTooDeep},
        DeepCase{"link", {"link", "-"}, true, nullptr, "", 2, "err", kTooDeep},
        DeepCase{"xray", {"xray-config", "-"}, true, nullptr, "", 2, "err", kTooDeep},
        DeepCase{"singbox", {"singbox-config", "-"}, true, nullptr, "", 2, "err", kTooDeep},
        DeepCase{"ping",
                 {"ping"},
                 false,
                 "servers.json",
                 R"({"servers": [)" + deep_node() + "]}",
                 1,
                 "err",
                 "servers.json не прочитан: " + kTooDeep},
        DeepCase{"restore",
                 {"--proxy-store", "file", "sysproxy", "restore"},
                 false,
                 "proxy_backup.json",
                 R"({"ProxyEnable": )" + deep_value() + "}",
                 0,
                 "log",
                 "Копия настроек прокси повреждена: " + kTooDeep},
        DeepCase{"show",
                 {"--proxy-store", "file", "sysproxy"},
                 false,
                 "system_proxy.json",
                 R"({"ProxyEnable": {"value": )" + deep_value() + R"(, "type": 4}})",
                 0,
                 "err",
                 ""},
        DeepCase{"heal",
                 {"--proxy-store", "file", "sysproxy", "heal"},
                 false,
                 "system_proxy.json",
                 R"({"ProxyServer": {"value": )" + deep_value() + R"(, "type": 1}})",
                 0,
                 "err",
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvi
