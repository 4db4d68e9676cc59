/*
 * Runs the application on fake platform parts with a real local subscription server, to check how
 * subscriptions are refreshed at the start, added, updated and dropped at close. Each test writes
 * servers.json first and makes the application afterwards, so that it loads those settings.
 * Downloads finish only while the test pumps the application, and one run at a time is accepted.
 * Results are read from the outcomes passed to the callback, from the display's record and from
 * the node list.
 */
#include "engine/application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "app/environment.h"
#include "engine/latency.h"
#include "subscription_server.h"
#include "test_support/fake_application.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "unit/engine_app/recording_app_display.h"

namespace korvi::test {

using app::json, app::set_data_dir;
using nodes::field, nodes::utc_time_text;
namespace {

using namespace std::chrono_literals;

class SubscriptionAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder has to exist before write_settings opens a file in it, as a stream creates no
    // folders.
    std::filesystem::create_directories(data());
    set_data_dir(data());
  }
  // Members are destroyed in reverse order, which would take the server away before the
  // application that may still be downloading from it. Releasing the application here puts it
  // first.
  void TearDown() override { app.reset(); }

  void write_settings(const json& subscriptions) {
    // One node of the user's own, with no source, stands first in the list, so sources() begins
    // with an empty text. Both service addresses point to this machine.
    json settings = {
        {"servers",
         json::array(
             {{{"name", "Свой"}, {"ip", "10.0.0.1"}, {"port", 443}, {"proto", "trojan"}, {"id", "a"}}})},
        {"subscriptions", subscriptions},
        {"autonode", false},
        {"device_id", "0123456789abcdef0123"},
        {"web_base", "http://127.0.0.1:9"},
        {"ipapi_base", "http://127.0.0.1:9"}};
    std::ofstream(data() / "servers.json") << settings.dump(2);
  }
  void make_app(engine::ApplicationOptions options = {}) {
    app = make_fake_application(display, fakes, data(), std::move(options));
    // The display is needed to build the application, and the state exists only once that is
    // built, so the link back is set last.
    display.state = &app->state();
  }
  // Each node's subscription by its address (the nodes name it by the record's id).
  std::vector<std::string> sources() {
    std::map<std::string, std::string> by_id;
    // Records without an id are left out: an empty key here would give the user's own nodes, whose
    // source is empty, a subscription's address.
    for (const auto& r : app->subscriptions())
      if (!r.id.empty()) by_id[r.id] = r.url;
    std::vector<std::string> out;
    for (const auto& n : app->state().servers_copy()) {
      const std::string source = field(n, "source");
      // A source that matches no record is returned unchanged, so a node left behind by its
      // subscription shows up in the comparison.
      out.push_back(by_id.count(source) ? by_id[source] : source);
    }
    return out;
  }
  std::filesystem::path data() const { return dir.path() / "data"; }

  TempDir dir;
  FakePlatform fakes;
  RecordingAppDisplay display;
  std::unique_ptr<engine::Application> app;
  SubscriptionServer server;
};

TEST_F(SubscriptionAppTest, StartRefreshesStaleOnesThenSubscribeAndRefreshRunOneAtATime) {
  server.set("/old", {200, "trojan://p@old1.com:443#1\ntrojan://p@old2.com:443#2\n"});
  server.set("/new", {200, "trojan://p@new1.com:443#3\n"});
  const std::string stale = server.url("/old"), fresh = server.url("/new");
  const std::string recent = utc_time_text(std::chrono::system_clock::now() - 1h);
  // The first record was last updated in 2020 and the second an hour ago, so the start should ask
  // only for the first.
  write_settings(
      json::array({{{"url", stale}, {"added", "2020-01-01T00:00:00Z"}, {"updated", "2020-01-01T00:00:00Z"}},
                   {{"url", fresh}, {"added", recent}, {"updated", recent}}}));
  make_app();

  app->startup();
  EXPECT_TRUE(app->subscriptions_running());
  ASSERT_TRUE(test::pump_until(*app, [&] { return !app->subscriptions_running(); }));
  EXPECT_EQ(display.only({"toast Импортировано"}),
            (std::vector<std::string>{"toast Импортировано 2 узла success 2800"}));
  EXPECT_EQ(server.requests(), 1);  // the fresh one is left alone
  // The user's own node keeps its place and the two downloaded ones follow it.
  EXPECT_EQ(sources(), (std::vector<std::string>{"", stale, stale}));
  EXPECT_FALSE(display.only({"render"}).empty());

  // One run at a time; done on this thread, once per subscription.
  std::vector<engine::SubscriptionOutcome> seen;
  auto record = [&](const engine::SubscriptionOutcome& o) { seen.push_back(o); };
  // The spaces and the line break around the address must be dropped; otherwise it would count as
  // a third subscription below.
  ASSERT_TRUE(app->subscribe("  " + fresh + "\n", record));
  // Refused while the first run is under way. A refusal is told by the return value alone: the
  // callback is not called, so seen holds one outcome in the end.
  EXPECT_FALSE(app->subscribe(fresh, record));
  EXPECT_FALSE(app->refresh_subscriptions(record));
  ASSERT_TRUE(test::pump_until(*app, [&] { return !app->subscriptions_running(); }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].import.added, 1);
  EXPECT_EQ(app->subscriptions().size(), 2u);  // a remembered address is not added twice

  // The next refresh meets one subscription with new content and one that fails, to show that they
  // do not affect each other.
  server.set("/old", {200, "trojan://p@old3.com:443#4\n"});
  server.set("/new", {404});
  seen.clear();
  ASSERT_TRUE(app->refresh_subscriptions(record));
  ASSERT_TRUE(test::pump_until(*app, [&] { return seen.size() == 2 && !app->subscriptions_running(); }));
  EXPECT_EQ(seen[0].url, stale);
  // Counts the nodes taken out, old1 and old2, not the single one that came in.
  EXPECT_EQ(seen[0].replaced, 2);
  EXPECT_TRUE(seen[1].failed());
  EXPECT_EQ(seen[1].toast.text, "Подписка 127.0.0.1 не загружена: сервер ответил 404");
  // The order shows what happened: the failed subscription kept its node, while the other lost its
  // two and had the new one added at the end.
  EXPECT_EQ(sources(), (std::vector<std::string>{"", fresh, stale}));
  EXPECT_FALSE(app->subscribe("ftp://127.0.0.1/x", record));
}

TEST_F(SubscriptionAppTest, CloseDoesNotWaitForASlowAnswer) {
  server.set("/slow", {200, std::string(400, '#'), "", 50ms});
  write_settings(json::array());
  engine::ApplicationOptions options;
  // Far longer than the 5 s allowed below, so a quick close cannot be the time-out at work.
  options.subscription_timeout_s = 60;
  make_app(options);
  bool called = false;
  ASSERT_TRUE(
      app->subscribe(server.url("/slow"), [&](const engine::SubscriptionOutcome&) { called = true; }));
  // Waits until the request has reached the server, so the close interrupts a download that has
  // really begun.
  ASSERT_TRUE(test::pump_until(*app, [&] { return server.requests() == 1; }));
  const auto started = std::chrono::steady_clock::now();
  app.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // A download cut off by the close reports nothing; the callback refers to a local variable of
  // its caller and must not run after the application is gone.
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace korvi::test
