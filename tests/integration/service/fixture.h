/*
 * Builds a complete account environment inside one temporary directory and takes it down again
 * with a search for leaked secrets. The constructor writes servers.json first, then loads it
 * through the node store and hands the state to the session. Results of background work reach the
 * state and the display through the `ui` queue, which runs only while a test pumps or drains it,
 * so tests wait with the helpers here before they check anything.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "app/environment.h"
#include "nodes/node_store.h"
#include "platform/data_protection.h"
#include "platform/fake/url_opener_fake.h"
#include "service/account_session.h"
#include "test_support/files.h"
#include "test_support/service_displays.h"
#include "test_support/standin.h"
#include "test_support/temp_dir.h"

namespace korvi::service {

inline const char* TEST_PASSWORD = "Pa55-word-9f3e1c";
// Linked to the account by the constructor, whereas OWN_DEVICE is the id of this installation and
// starts out unlinked.
inline const char* LINKED_DEVICE = "aaaaaaaaaabbbbbbbbbb";
inline const char* OWN_DEVICE = "0123456789abcdef0123";

// A data directory with servers.json pointing at a stand-in, the real node store and token
// protection, and an account session. At the end every file left behind is searched for the
// password and every token the session held.
class ServiceFixture : public ::testing::Test {
 protected:
  ServiceFixture() : standin(tmp.path()) {
    data = tmp.path() / "data";
    std::filesystem::create_directories(data);
    app::set_data_dir(data);
    vip_until = 1893456000.0;  // 2030-01-01
    EXPECT_TRUE(standin.add_account("Tester", TEST_PASSWORD,
                                    app::json{{"vip", true},
                                              {"vip_days", 5},
                                              {"vip_until", vip_until},
                                              {"devices", app::json::array({LINKED_DEVICE})}}));
    app::json file = app::json::object();
    file["servers"] = app::json::array({app::json{{"ip", "198.51.100.20"}, {"port", 443}, {"name", "Узел"}}});
    file["device_id"] = OWN_DEVICE;
    // The trailing slash is deliberate input: tests expect addresses such as base_url() +
    // "/download", without a doubled slash.
    file["web_base"] = standin.base_url() + "/";
    file["ipapi_base"] = standin.base_url();
    std::ofstream(data / "servers.json") << file.dump(4);
    protection = platform::make_default_data_protection(tmp.path() / "keys");
    store = std::make_unique<nodes::NodeStore>(state, *protection,
                                               nodes::NodeStorePaths{data / "servers.json", {}});
    store->load_servers();
    // Notes the token at every save, so one that is replaced or cleared before the test ends is
    // still searched for. An empty token is left out because it would match every file.
    hooks.save_servers = [this] {
      if (!state.auth_token.empty()) tokens.insert(state.auth_token);
      return store->save_servers();
    };
    hooks.disconnect = [this] {
      ++disconnects;
      state.is_connected = false;
      state._connecting = false;
    };
    session = std::make_unique<AccountSession>(state, ui, display, display, timers, opener, hooks);
  }

  // The order matters: workers finish, their queued results run, and the session is destroyed, so
  // that nothing it does can still write a file when the search begins.
  ~ServiceFixture() override {
    test::pump_until(ui, [this] { return session->workers_in_flight() == 0; });
    ui.drain(1000);
    session.reset();
    if (!state.auth_token.empty()) tokens.insert(state.auth_token);
    std::set<std::string> secrets = tokens;
    secrets.insert(TEST_PASSWORD);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path())) {
      if (!entry.is_regular_file()) continue;
      std::string text = test::read_file(entry.path());
      for (const auto& secret : secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "secret in the clear in " << entry.path();
      }
    }
  }

  // Signs in through the form and waits for the answer to be applied.
  void sign_in(const std::string& login = "tester", const std::string& password = TEST_PASSWORD) {
    display.password_field = password;
    session->_do_login(login, password);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(test::pump_until(ui, [this] { return !state._logging_in.load(); }));
    if (!state.auth_token.empty()) tokens.insert(state.auth_token);
  }
  // Both conditions are needed: a worker that has finished may have left a result in the queue,
  // and running that result may start another worker.
  void wait_workers() {
    ASSERT_TRUE(test::pump_until(ui, [this] { return session->workers_in_flight() == 0 && ui.size() == 0; }));
  }
  std::string app_log() const { return test::read_file(data / "app.log"); }
  app::json servers_file() const { return app::json::parse(test::read_file(data / "servers.json")); }

  // Members are destroyed in reverse order, so the directory outlives everything that uses it, and
  // `session`, declared last, goes before the objects it was given.
  test::TempDir tmp;
  test::StandinService standin;
  std::filesystem::path data;
  double vip_until = 0;
  nodes::AppState state;
  app::UiQueue ui;
  test::RecordingServiceDisplay display;
  ManualUiTimers timers;
  platform::FakeUrlOpener opener;
  std::unique_ptr<platform::DataProtection> protection;
  std::unique_ptr<nodes::NodeStore> store;
  AccountHooks hooks;
  int disconnects = 0;
  std::set<std::string> tokens;
  std::unique_ptr<AccountSession> session;
};

}  // namespace korvi::service
