#include <gtest/gtest.h>

#include "app/environment.h"
#include "cores/config_file.h"
#include "cores/xray_config.h"
#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"

namespace korvi {

using app::json, app::set_data_dir;
using cores::build_xray_config, cores::write_config_file;
namespace {

struct Checked {
  int exit_code;
  std::string output;
};

Checked v2ray_test(const std::string& config, const test::TempDir& dir) {
  auto path = dir.path() / "xray_config.json";
  // A failed write comes back as code -1 with its message as the output, so the caller's failure
  // text shows the cause.
  if (auto err = write_config_file(path, config)) return {-1, *err};
  auto log = dir.path() / "check.log";
  // Removing the old log keeps output of an earlier combination from being shown as that of this
  // one.
  std::filesystem::remove(log);
  int rc = test::run_program({KORVI_V2RAY_EXECUTABLE, "-test", "-config", path.string()}, log);
  return {rc, test::read_file(log)};
}

class V2rayConfigCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::v2ray_available()) GTEST_SKIP() << "v2ray не установлен: scripts/bootstrap ставит его";
    set_data_dir(dir_.path());
  }
  test::TempDir dir_;
};

// Every node kind the v2ray core understands, over each transport it has, with and without TLS.
TEST_F(V2rayConfigCheck, EveryNodeKindIsAcceptedByTheCore) {
  const char* protos[] = {"vmess", "vless", "trojan", "shadowsocks"};
  const char* networks[] = {"tcp", "ws", "h2"};
  const char* securities[] = {"none", "tls"};
  int checked = 0;
  for (const char* proto : protos) {
    for (const char* network : networks) {
      for (const char* security : securities) {
        json node = {{"name", "Узел"},  {"ip", "192.0.2.10"},   {"port", 443},        {"proto", proto},
                     {"type", network}, {"security", security}, {"sni", "n.example"}, {"host", "n.example"},
                     {"path", "/p"},    {"alpn", "h2,http/1.1"}};
        // vmess and vless nodes carry an id, while trojan and shadowsocks nodes carry a password.
        if (std::string(proto) == "vmess" || std::string(proto) == "vless") {
          node["id"] = test::V2rayNode::kUuid;
        } else {
          node["password"] = "secret";
        }
        // The three switches move together, so mixed settings are not covered here.
        for (bool switches : {true, false}) {
          auto built = build_xray_config(node, switches, switches, switches);
          ASSERT_TRUE(built.ok()) << built.error();
          auto r = v2ray_test(*built, dir_);
          EXPECT_EQ(r.exit_code, 0) << proto << "/" << network << "/" << security << " switches " << switches
                                    << "\n"
                                    << r.output;
          ++checked;
        }
      }
    }
  }
  // 4 protocols x 3 networks x 2 securities x 2 switch settings = 48; a loop that silently lost a
  // case would show up here.
  EXPECT_EQ(checked, 48);
}

// The check above would pass on a core that accepts anything; this one proves it does not.
TEST_F(V2rayConfigCheck, TheCoreRefusesABrokenConfiguration) {
  json node = {{"ip", "192.0.2.10"}, {"id", test::V2rayNode::kUuid}};
  auto built = build_xray_config(node);
  ASSERT_TRUE(built.ok());
  json broken = json::parse(*built);
  // Only the protocol name differs from the built configuration, and the last check has that one
  // accepted, so the refusal must come from this change.
  broken["outbounds"][0]["protocol"] = "no-such-protocol";
  EXPECT_NE(v2ray_test(broken.dump(2), dir_).exit_code, 0);
  EXPECT_EQ(v2ray_test(*built, dir_).exit_code, 0);
}

}  // namespace
}  // namespace korvi
