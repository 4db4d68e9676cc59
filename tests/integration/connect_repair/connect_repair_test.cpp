#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "app/environment.h"
#include "cli/console_display.h"
#include "engine/application.h"
#include "engine/latency.h"
#include "test_support/connect_client.h"
#include "test_support/private_network.h"

namespace korvi::test {

using app::json, app::set_data_dir, app::set_resource_base;
namespace {

// The pointer is never read; its initializer registers the environment before the tests run, and
// GoogleTest owns and deletes the object.
[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

using namespace std::chrono_literals;

// The close watchdog ending the test process would read as a pass.
engine::ApplicationPlatform hang_is_a_failure(engine::ApplicationPlatform p) {
  p.exit_process = [](int) { std::abort(); };
  return p;
}

// A core that starts but never opens its ports keeps the run in its port wait.
class RepairDuringRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_data_dir(dir.path() / "data");
    std::filesystem::create_directories(dir.path() / "data");
    const auto res = dir.path() / "res";
    std::filesystem::create_directories(res);
    {
      std::ofstream s(res / "xray");
      // exec replaces the shell, so the started pid becomes the fake core itself, and "$@" keeps
      // the configuration path on its command line, where cores() looks for it.
      s << "#!/bin/sh\nFAKE_XRAY_MODE=silent exec " << KORVI_FAKE_XRAY_EXE << " \"$@\"\n";
    }
    std::filesystem::permissions(res / "xray", std::filesystem::perms::owner_all);
    set_resource_base(res);
    json settings = {{"servers", json::array({{{"name", "Узел"},
                                               {"ip", "127.0.0.1"},
                                               {"port", node_port.port()},
                                               {"proto", "vmess"},
                                               {"id", V2rayNode::kUuid}}})},
                     {"mode", "proxy"},
                     {"autonode", false},
                     {"auth_login", "demo"},
                     {"auth_token", "demo-token"},
                     {"web_base", "http://127.0.0.1:9"},
                     {"ipapi_base", "http://127.0.0.1:9"}};
    std::ofstream(dir.path() / "data" / "servers.json") << settings.dump(4);
    out = std::tmpfile();
    display = std::make_unique<cli::ConsoleDisplay>(out);
    platform = std::make_unique<engine::RealPlatform>("file");
    // The application takes the display's callbacks when built, and the display can be bound only
    // once the application's state exists, so the two are joined in two steps.
    app = std::make_unique<engine::Application>(display->displays(), hang_is_a_failure(platform->platform()));
    display->bind(app->state());
    app->latency().set_pauses({0.2, 0.2});
    app->startup();
  }
  void TearDown() override {
    // The reverse of SetUp: the application goes before the display it prints through, and the
    // file is closed last.
    app.reset();
    display.reset();
    if (out) std::fclose(out);
  }
  std::string printed() {
    std::fflush(out);
    std::rewind(out);
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    // Reading moved the position that writing shares; going back to the end makes later output
    // append.
    std::fseek(out, 0, SEEK_END);
    return text;
  }
  template <class Pred>
  bool pump_until(Pred pred, std::chrono::milliseconds timeout) {
    return eventually(
        [&] {
          // Pumping before each check lets the predicate see the effects of work queued for this
          // thread.
          app->pump();
          return pred();
        },
        timeout);
  }
  std::vector<pid_t> cores() {
    return pids_with_cmdline({(dir.path() / "data" / "xray_config.json").string()});
  }

  TempDir dir;
  HttpServer node_port;  // something that answers the latency handshake
  std::FILE* out = nullptr;
  std::unique_ptr<cli::ConsoleDisplay> display;
  std::unique_ptr<engine::RealPlatform> platform;
  std::unique_ptr<engine::Application> app;
};

TEST_F(RepairDuringRunTest, RepairEndsTheRunSilentlyAndTheLatencyLoopGoesOn) {
  app->connect()._toggle();
  ASSERT_TRUE(pump_until([&] { return !cores().empty(); }, 10s)) << "the core never started";
  app->connect()._repair_network();
  EXPECT_FALSE(app->state()._app_closing.is_set());
  ASSERT_TRUE(pump_until([&] { return !app->connect().worker_alive(); }, 15s));
  // The worker may queue its last messages after the final pump of the wait, so one more delivers
  // them before the text is read.
  app->pump();
  const std::string text = printed();
  EXPECT_NE(text.find("СЕТЬ ВОССТАНОВЛЕНА · Настройки прокси сброшены"), std::string::npos) << text;
  EXPECT_NE(text.find("» Интернет восстановлен"), std::string::npos);
  EXPECT_EQ(text.find("ОШИБКА ПОДКЛЮЧЕНИЯ"), std::string::npos) << text;
  EXPECT_FALSE(app->state()._connecting);
  EXPECT_FALSE(app->state().is_connected);
  EXPECT_TRUE(eventually([&] { return cores().empty(); }, 5s));
  // Taken after the run has ended, so a higher count proves a round finished since then.
  const int rounds = app->latency().rounds();
  EXPECT_TRUE(pump_until([&] { return app->latency().rounds() > rounds; }, 10s))
      << "the latency loop stopped";
}

TEST_F(RepairDuringRunTest, ClosingDuringRunLeavesNoCoreAndNoProxyChange) {
  const auto store = dir.path() / "data" / "system_proxy.json";
  const std::string before = test::read_file(store);
  app->connect()._toggle();
  ASSERT_TRUE(pump_until([&] { return !cores().empty(); }, 10s));
  app->finish_close();
  app->emergency_cleanup();
  // Unlike the repair test, this wait does not pump: the worker has to end without help from the
  // main loop.
  EXPECT_TRUE(eventually([&] { return !app->connect().worker_alive(); }, 15s));
  app->pump();
  EXPECT_TRUE(eventually([&] { return cores().empty(); }, 5s));
  EXPECT_EQ(test::read_file(store), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "proxy_backup.json"));
  EXPECT_EQ(printed().find("ОШИБКА ПОДКЛЮЧЕНИЯ"), std::string::npos);
}

}  // namespace
}  // namespace korvi::test
