#include "engine/application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/constants.h"
#include "app/environment.h"
#include "engine/latency.h"
#include "nodes/node_store.h"
#include "platform/executable_name.h"
#include "platform/fake/autostart_fake.h"
#include "platform/fake/data_protection_fake.h"
#include "platform/fake/detached_process_fake.h"
#include "platform/fake/internet_settings_memory.h"
#include "platform/fake/net_fake.h"
#include "platform/fake/os_info_fake.h"
#include "platform/fake/process_fake.h"
#include "platform/fake/url_opener_fake.h"
#include "recording_app_display.h"
#include "service/update_check.h"
#include "test_support/fake_application.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi::test {

using app::PROXY_PORT_HTTP, app::json, app::set_data_dir, app::set_resource_base;
using nodes::ImportOutcome, nodes::Switches, nodes::import_toast;
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// Registry value types as the store keeps them: 4 a number, 1 a text.
platform::ProxyItem dword(int v) {
  // The value comes first and the type second; both are JSON, so the number must be wrapped
  // explicitly.
  return {json(v), json(4)};
}
platform::ProxyItem sz(const std::string& v) {
  return {json(v), json(1)};
}

constexpr const char* kUuid = "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab";

// The application is declared last because it works on the display, the fakes and the directory
// declared before it.
class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_data_dir(data());
    std::filesystem::create_directories(data());
    std::filesystem::create_directories(dir.path() / "res");
    // An empty file is enough: the spawner is a fake, so the executable is never run.
    std::ofstream(dir.path() / "res" / platform::executable_name("xray")) << "";
    set_resource_base(dir.path() / "res");
    // The two delays tell the nodes apart in the recorded lines: "latency 31" is the first node,
    // "latency 57" the second.
    fakes.connector.answer("10.0.0.1", 443, 31.0);
    fakes.connector.answer("10.0.0.2", 443, 57.0);
    // Someone else's proxy is switched on before the program starts.
    fakes.proxy_store.put("ProxyEnable", dword(1));
    // This address is neither loopback nor the program's own port, so diagnostics must call it
    // foreign, and the close must bring it back.
    fakes.proxy_store.put("ProxyServer", sz("10.9.9.9:3128"));
  }
  // Destroys the application while the things it uses still exist. A test that has already reset
  // it loses nothing, as resetting an empty pointer does nothing.
  void TearDown() override { app.reset(); }

  // Both service addresses point at loopback, so no test depends on a real server.
  void write_settings(json extra = json::object()) {
    json settings = {
        {"servers",
         json::array(
             {{{"country", "Германия"}, {"ip", "10.0.0.1"}, {"port", 443}, {"proto", "vmess"}, {"id", kUuid}},
              {{"country", "Финляндия"},
               {"ip", "10.0.0.2"},
               {"port", 443},
               {"proto", "vmess"},
               {"id", kUuid}}})},
        {"mode", "proxy"},
        {"autonode", false},
        {"device_id", "0123456789abcdef0123"},
        {"web_base", "http://127.0.0.1:9"},
        {"ipapi_base", "http://127.0.0.1:9"}};
    // A key in extra replaces the whole top-level value; passing "servers" would drop both default
    // nodes instead of adding to them.
    settings.update(extra);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // make_app runs.
    std::ofstream(data() / "servers.json") << settings.dump(4);
  }
  void make_app(engine::ApplicationOptions options = {}) {
    app = make_fake_application(display, fakes, data(), std::move(options));
    // The state belongs to the application, so the link can be made only after construction and
    // holds only until the application is reset.
    display.state = &app->state();
  }
  template <class Pred>
  bool pump_until(Pred pred, std::chrono::milliseconds timeout = 10s) {
    return test::pump_until(*app, pred, timeout);
  }
  // Parses the file anew on each call, so a check sees what was really saved and not what the
  // settings hold in memory.
  json file() { return json::parse(read_file(data() / "servers.json")); }
  std::filesystem::path data() const { return dir.path() / "data"; }

  TempDir dir;
  FakePlatform fakes;
  RecordingAppDisplay display;
  std::unique_ptr<engine::Application> app;
};

// One long session in which the stages build on each other: the node picked early is the one
// connected to, and the proxy taken at the connect is given back at the close.
TEST_F(ApplicationTest, StartConnectSwitchImportUpdateAndClose) {
  // The token makes the always-on start wait for the connection; without it the same call answers
  // signed_out, as a later test shows.
  write_settings({{"always_on", true}, {"auth_token", "tok"}, {"auth_login", "demo"}});
  make_app();

  // Start-up: the active node's info is decided before the first redraw.
  app->startup();
  EXPECT_EQ(app->state().server_country, "Германия");
  // The country in the line is read from the state during the call, so this also proves that the
  // state was filled in before the redraw.
  EXPECT_EQ(display.only({"active"}), (Calls{"active Германия"}));

  // The latency loop measures the active node; then the user picks the second one: its known
  // latency (none yet) at once, then a fresh measurement.
  ASSERT_TRUE(pump_until([&] { return !display.only({"latency 31"}).empty(); }));
  display.clear();
  app->select_node(1);
  ASSERT_TRUE(pump_until([&] { return display.only({"latency"}).size() >= 2; }));
  EXPECT_EQ(display.only({"active", "latency"}), (Calls{"active Финляндия", "latency —", "latency 57"}));
  EXPECT_FALSE(app->settings().auto_node());

  // Always-on: the connection starts by itself after the account refresh.
  ASSERT_EQ(app->schedule_always_on_start(), engine::AlwaysOnStart::waiting);
  display.clear();
  // Set before the connection, so these become its start counters: 5000 received and 700 sent.
  fakes.interfaces.counters = {5000, 700};
  ASSERT_TRUE(pump_until([&] { return app->connected() && !display.only({"connected"}).empty(); }));
  EXPECT_EQ(app->always_on_start(), engine::AlwaysOnStart::started);
  // Asking for "abort" as well makes the comparison fail if the run had aborted on the way.
  EXPECT_EQ(display.only({"connecting", "diagnostics", "connected", "abort"}),
            (Calls{"connecting", "diagnostics", "connected 1 Финляндия"}));
  {
    std::lock_guard lock(fakes.spawner.mutex);
    ASSERT_EQ(fakes.spawner.requests.size(), 1u);
    EXPECT_EQ(fakes.spawner.requests[0].args.at(0), "run");
  }
  engine::Diagnostics diag = app->diagnostics();
  EXPECT_EQ(diag.proxy, engine::ProxyState::ours);
  EXPECT_TRUE(diag.core_running);

  // The tick: rates from the previous sample, totals since the connection's start counters.
  const double start = app->state().session_start.load();
  // This sample still sees 5000 and 700. The next one comes 2 s later with 7048 and 1212, so the
  // rates are 2048 / 2 = 1024 and 512 / 2 = 256, while the totals are the plain differences.
  app->tick(start + 1);
  fakes.interfaces.counters = {7048, 1212};
  engine::SessionTick tick = app->tick(start + 3);
  EXPECT_TRUE(tick.connected);
  EXPECT_EQ(tick.timer, "00:00:03");
  EXPECT_DOUBLE_EQ(tick.down_rate, 1024.0);
  EXPECT_DOUBLE_EQ(tick.up_rate, 256.0);
  EXPECT_EQ(tick.received, 2048u);
  EXPECT_EQ(tick.sent, 512u);
  EXPECT_EQ(app->counters().speed_history().back(), 1024.0);

  // A switch change: every switch stored and saved, the autostart entry follows always-on.
  Switches s = app->settings().switches();
  // Starting from the current switches keeps the ones not named here unchanged when the whole set
  // is stored.
  s.turbo = true;
  s.always_on = false;
  s.dns_leak = false;
  // An empty result is the success case.
  ASSERT_FALSE(app->change_switches(s));
  EXPECT_EQ(file()["turbo"], true);
  EXPECT_EQ(file()["dns_leak"], false);
  EXPECT_EQ(file()["always_on"], false);
  EXPECT_EQ(file()["mode"], "proxy");
  EXPECT_FALSE(fakes.autostart.command());
  s.always_on = true;
  // The tun switch is not compared under its own key: it shows up as the "mode" value, "proxy"
  // while off and "tun" while on.
  s.tun = true;
  ASSERT_FALSE(app->change_switches(s));
  EXPECT_EQ(file()["mode"], "tun");
  EXPECT_EQ(fakes.autostart.command(), "\"/opt/korvi/korvi\"");

  // An import: the new node appended and saved, the list redrawn, then all nodes measured.
  display.clear();
  // The second link differs only in its name after the #, so it counts as a duplicate; the third
  // has no usable address part and counts as broken.
  ImportOutcome imported =
      app->import_text("trojan://pw@10.0.0.3:443#Новый trojan://pw@10.0.0.3:443#копия vless://broken");
  EXPECT_EQ(imported.added, 1);
  EXPECT_EQ(imported.duplicates, 1);
  EXPECT_EQ(imported.broken, 1);
  EXPECT_EQ(import_toast(imported).text, "Импортировано 1 узел (дубликатов: 1, ошибок: 1)");
  EXPECT_EQ(file()["servers"].size(), 3u);
  EXPECT_EQ(file()["servers"][2]["ip"], "10.0.0.3");
  // The active node keeps its place, because the new one is appended behind it.
  EXPECT_EQ(display.calls(), (Calls{"active Финляндия", "render", "toast Проверяю все узлы... accent 1500"}));

  // The manual update check against an unreachable service.
  display.clear();
  app->press_update_button();
  // Both conditions are needed: a finished worker may have left its answer in the queue, and an
  // empty queue may only mean that the worker is still busy.
  ASSERT_TRUE(pump_until([&] { return app->updates().workers_in_flight() == 0 && app->ui().size() == 0; }));
  EXPECT_EQ(display.only({"update"}),
            (Calls{"update_button ПРОВЕРЯЮ… (off)", "update_label Спрашиваем сервер обновлений…",
                   std::string("update_button ") + service::UPDATE_BUTTON_TEXT,
                   "update_label Сервер обновлений недоступен (нет интернета или VPN выключен)."}));

  // The close: the window size stored, the proxy given back, the core stopped.
  app->finish_close("1200x800");
  EXPECT_FALSE(app->connected());
  EXPECT_EQ(file()["window"], "1200x800");
  EXPECT_EQ(app->settings().window(), "1200x800");
  EXPECT_EQ(app->diagnostics().proxy, engine::ProxyState::foreign);  // the other program's proxy is back
  EXPECT_FALSE(app->diagnostics().core_running);
  app.reset();
  std::this_thread::sleep_for(3500ms);  // past the watchdog's time: the finished close disarmed it
  // The fake keeps -1 as long as nobody has asked the process to exit.
  EXPECT_EQ(fakes.exit_code, -1);
}

TEST_F(ApplicationTest, CloseWatchdogEndsAHangingClose) {
  write_settings();
  engine::ApplicationOptions options;
  options.close_watchdog_seconds = 0.2;
  make_app(options);
  // No window size is given, and 7 is the code the watchdog must pass on.
  app->finish_close(std::nullopt, 7);
  // The application is not destroyed: something "hangs".
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (fakes.exit_code == -1 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  // The wait above never pumps the application, so the watchdog has to fire without help from the
  // UI thread.
  EXPECT_EQ(fakes.exit_code, 7);
}

TEST_F(ApplicationTest, AlwaysOnSignedOutShowsTheAccountPageAndConnectsNothing) {
  write_settings({{"always_on", true}});
  make_app();
  app->startup();
  ASSERT_EQ(app->schedule_always_on_start(), engine::AlwaysOnStart::signed_out);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([&] { return !display.only({"toast Войдите"}).empty(); }, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1100ms);
  EXPECT_EQ(display.only({"page", "toast", "connecting"}),
            (Calls{"page account", "toast Войдите в аккаунт — без этого VPN не включается warning 3200"}));
  EXPECT_TRUE(fakes.spawner.requests.empty());

  // Without the setting nothing is scheduled at all.
  app->settings().set_always_on(false);
  EXPECT_EQ(app->schedule_always_on_start(), engine::AlwaysOnStart::none);
}

TEST_F(ApplicationTest, TunnelCheckRunsOnceAtATimeAndReportsOnTheUiThread) {
  write_settings();
  make_app();
  // Needs no lock, because the callbacks run inside pump_until on this thread.
  std::vector<engine::TunnelCheckResult> results;
  ASSERT_TRUE(app->check_tunnel([&](const engine::TunnelCheckResult& r) { results.push_back(r); }));
  // Nothing has been pumped since the first call, so its result cannot have been delivered and the
  // second check is refused. Its callback is dropped too, which is why one result arrives in the
  // end.
  EXPECT_FALSE(app->check_tunnel([&](const engine::TunnelCheckResult& r) { results.push_back(r); }));
  EXPECT_TRUE(app->tunnel_check_running());
  ASSERT_TRUE(pump_until([&] { return !results.empty(); }));
  EXPECT_FALSE(app->tunnel_check_running());
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].ip, "203.0.113.7");
  EXPECT_EQ(results[0].country, "Германия");
  EXPECT_GT(fakes.probe_requests.load(), 0);
  EXPECT_EQ(display.only({"ip"}), (Calls{"ip 203.0.113.7 Германия"}));
}

TEST_F(ApplicationTest, DiagnosticsTellOursForeignAndOff) {
  write_settings();
  make_app();
  EXPECT_EQ(app->diagnostics().proxy, engine::ProxyState::foreign);
  // The server entry stays; the enable flag alone decides between off and the other two answers.
  fakes.proxy_store.put("ProxyEnable", dword(0));
  EXPECT_EQ(app->diagnostics().proxy, engine::ProxyState::off);
  fakes.proxy_store.put("ProxyEnable", dword(1));
  fakes.proxy_store.put("ProxyServer", sz("127.0.0.1:" + std::to_string(PROXY_PORT_HTTP)));
  // Ownership is judged by the address in the store: nothing was connected here, and the core is
  // still reported as not running.
  EXPECT_EQ(app->diagnostics().proxy, engine::ProxyState::ours);
  EXPECT_FALSE(app->diagnostics().core_running);
}

// The watchers run from the start to the end of the program, and what they see reaches the
// session at once: after the connect run's proof the fake core answers no more, so a network
// change and then a resume are two failed proofs, a loss.
TEST_F(ApplicationTest, NetworkAndResumeEventsProveTheSessionAtOnce) {
  write_settings({{"auth_token", "tok"}, {"auth_login", "demo"}, {"autoreconnect", false}});
  make_app();
  app->startup();
  EXPECT_TRUE(fakes.network_events.started());
  EXPECT_TRUE(fakes.resume_events.started());
  app->toggle();
  ASSERT_TRUE(pump_until([&] { return app->connected(); }));
  auto proofs = [&] {
    int n = 0;
    for (const auto& o : fakes.connector.opened()) n += o.endpoint == "127.0.0.1:41088";
    return n;
  };
  const int after_connect = proofs();
  fakes.network_events.fire();
  // Well before the confirmation the session would make by itself after a failure (5 s).
  ASSERT_TRUE(pump_until([&] { return proofs() > after_connect; }, 2s));
  EXPECT_TRUE(app->connected()) << "one failed proof is no loss";
  fakes.resume_events.fire();
  ASSERT_TRUE(pump_until([&] { return !display.only({"lost"}).empty(); }, 2s));
  EXPECT_FALSE(app->connected());
  EXPECT_EQ(display.only({"lost"}), (Calls{"lost 0"}));
  app.reset();
  EXPECT_FALSE(fakes.network_events.started()) << "a watcher outlived the program";
  EXPECT_FALSE(fakes.resume_events.started());
}

}  // namespace
}  // namespace korvi::test
