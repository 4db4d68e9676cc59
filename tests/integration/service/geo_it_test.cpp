#include <httplib.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "service/geo_lookup.h"

namespace korvi::service {

using app::json;
namespace {

class GeoFixture : public ServiceFixture {
 protected:
  // Without arguments there is neither a system proxy nor a local one. The callbacks use the
  // fixture's store, so the returned object must not outlive the fixture.
  std::unique_ptr<GeoLookup> make_geo(std::optional<std::string> system_proxy = std::nullopt,
                                      std::string local_proxy = "") {
    GeoLookup::Config config;
    config.save_servers = [this] { return store->save_servers(); };
    config.system_proxy = [system_proxy] { return system_proxy; };
    config.local_proxy_url = std::move(local_proxy);
    return std::make_unique<GeoLookup>(state, ui, display, config);
  }
  std::vector<json> json_requests() {
    std::vector<json> out;
    for (const auto& r : standin.requests()) {
      if (r.value("path", "").rfind("/json/", 0) == 0) out.push_back(r);
    }
    return out;
  }
};

// Seven nodes, one for each kind of input. Five are asked about: the one that has a country and
// the one without an address are skipped. Three of the five get a result, hence three refreshes
// and three renders.
TEST_F(GeoFixture, NodeCountriesAreLookedUpStoredAndSaved) {
  {
    std::lock_guard lock(state._state_lock);
    state.servers = {
        json{{"ip", " de.node.test "}, {"port", 443}},                  // a host name
        json{{"ip", "203.0.113.50"}, {"port", 8443}, {"country", ""}},  // empty country
        json{{"ip", "192.0.2.99"}, {"port", 443}},                      // a code that is not two letters
        json{{"ip", "10.9.9.9"}, {"port", 443}},                        // status "fail"
        json{{"ip", "198.51.100.20"}, {"port", 443}, {"country", "Уже есть"}},
        json{{"port", 443}},  // no address
        json{{"ip", "a/../../api/v1/version"}, {"port", 1}},
    };
  }
  auto geo = make_geo();
  // Runs the whole round on this thread; its display updates are only queued and take effect in
  // the drain below.
  geo->_fetch_all_geoip();
  ui.drain(1000);

  auto nodes = state.servers_copy();
  EXPECT_EQ(nodes[0]["country"], "Германия");
  EXPECT_EQ(nodes[0]["flag"], "🇩🇪");
  EXPECT_EQ(nodes[1]["country"], "Нидерланды");
  EXPECT_EQ(nodes[1]["flag"], "🇳🇱");
  // A country code that is not two letters cannot be made into a flag, so the globe is used.
  EXPECT_EQ(nodes[2]["flag"], "🌍");
  EXPECT_FALSE(nodes[3].contains("country"));
  EXPECT_FALSE(nodes[3].contains("flag"));
  EXPECT_EQ(nodes[4]["country"], "Уже есть");
  EXPECT_FALSE(nodes[6].contains("country"));
  EXPECT_EQ(display.active_refreshes, 3);
  EXPECT_EQ(display.list_renders, 3);  // the list, where it is on screen, shows each country found

  json saved = servers_file();
  EXPECT_EQ(saved["servers"][0]["country"], "Германия");
  EXPECT_EQ(saved["servers"][1]["flag"], "🇳🇱");
  EXPECT_FALSE(saved["servers"][3].contains("country"));

  auto reqs = json_requests();
  ASSERT_EQ(reqs.size(), 5u);
  // The spaces around the address in servers.json are gone.
  EXPECT_EQ(reqs[0]["path"], "/json/de.node.test");
  for (const auto& r : reqs) {
    EXPECT_EQ(r["lang"], "ru");
    EXPECT_EQ(r["user_agent"], "Mozilla/5.0");
    EXPECT_EQ(r["proxy"], false);
  }
  // The address with "../" in it must stay a single part of the geolocation path and not climb to
  // another endpoint.
  EXPECT_EQ(standin.count_requests("/api/v1/version"), 0u);

  // The service's answers are remembered for the run: a second round asks nothing, not even
  // for the addresses it knows no country of.
  geo->_fetch_all_geoip();
  EXPECT_EQ(json_requests().size(), 5u);
}

TEST_F(GeoFixture, NodeLookupsFollowTheSystemProxy) {
  {
    std::lock_guard lock(state._state_lock);
    state.servers = {json{{"ip", "fi.node.test"}, {"port", 443}}};
  }
  auto geo = make_geo(standin.base_url());
  geo->start_fetch_all_geoip();
  ASSERT_TRUE(test::pump_until(ui, [this] { return display.list_renders == 1; }));
  EXPECT_EQ(state.servers_copy()[0]["country"], "Финляндия");
  auto reqs = json_requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["proxy"], true);
}

TEST_F(GeoFixture, PublicIpThroughEachPath) {
  struct Case {
    const char* name;
    bool connected;
    const char* mode;
    std::string ip, country;
  };
  const Case cases[] = {
      {"no connection: direct", false, "proxy", "127.0.0.1", "Россия"},
      {"proxy mode: the local proxy", true, "proxy", "203.0.113.50", "Нидерланды"},
      {"TUN mode: direct through the interface", true, "tun", "127.0.0.1", "Россия"},
  };
  auto geo = make_geo(std::nullopt, standin.base_url());
  for (const auto& c : cases) {
    state.is_connected = c.connected;
    {
      std::lock_guard lock(state._state_lock);
      state.vpn_mode = c.mode;
    }
    // Cleared for each case, so that exactly two entries remain: the placeholder and then the
    // result.
    display.ip_history.clear();
    geo->_update_my_real_ip_async();
    ASSERT_TRUE(test::pump_until(ui, [&] { return geo->workers_in_flight() == 0 && ui.size() == 0; }));
    ASSERT_EQ(display.ip_history.size(), 2u) << c.name;
    EXPECT_EQ(display.ip_history[0],
              std::make_pair(std::string("Определяем..."), std::string("Загрузка...")));
    EXPECT_EQ(display.my_ip, c.ip) << c.name;
    EXPECT_EQ(display.my_geo, c.country) << c.name;
  }

  standin.stop();
  // The mode is still "tun" from the last case, so the two wordings here follow from
  // `is_connected` alone.
  for (bool connected : {false, true}) {
    state.is_connected = connected;
    geo->_update_my_real_ip_async();
    ASSERT_TRUE(test::pump_until(ui, [&] { return geo->workers_in_flight() == 0 && ui.size() == 0; }));
    EXPECT_EQ(display.my_ip, connected ? "Ошибка прокси" : "Ошибка сети");
    EXPECT_EQ(display.my_geo, connected ? "Сервер недоступен" : "Нет интернета");
  }
}

// A loopback geolocation service that is always at its limit: every answer says no request is
// left and the window resets in two seconds. It records when each request arrived.
class RateLimitedGeo {
 public:
  using Clock = std::chrono::steady_clock;
  struct Seen {
    std::string path;
    Clock::time_point at;
  };

  // The handler runs on the server's threads while the test reads `seen_`, so both take the mutex.
  RateLimitedGeo() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      seen_.push_back({req.path, Clock::now()});
      res.set_header("X-Rl", "0");
      res.set_header("X-Ttl", "2");
      // The first request finds the limit already used up.
      if (seen_.size() == 1 && refuse_first_) {
        // The two limit headers are already set, so even the refusal tells the client how long to
        // wait.
        res.status = 429;
        return;
      }
      const std::string host = req.path.substr(std::string("/json/").size());
      res.set_content(
          json{{"status", "success"}, {"country", "Страна " + host}, {"countryCode", "DE"}}.dump(),
          "application/json");
    });
    // Binding before the thread starts means the port is known, and base_url() valid, as soon as
    // the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~RateLimitedGeo() {
    // listen_after_bind returns only once the server is stopped, so joining first would wait
    // forever.
    server_.stop();
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Call this before the first lookup: the handler reads the flag on a server thread and this
  // setter takes no lock. Only the very first request is refused.
  void refuse_first() { refuse_first_ = true; }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  httplib::Server server_;
  mutable std::mutex mu_;
  std::vector<Seen> seen_;
  bool refuse_first_ = false;
  int port_ = 0;
  std::thread thread_;
};

class PoliteGeoFixture : public GeoFixture {
 protected:
  void use_nodes(std::vector<json> nodes) {
    std::lock_guard lock(state._state_lock);
    state.servers.assign(nodes.begin(), nodes.end());
    state._raw_settings["ipapi_base"] = limited.base_url();
  }
  RateLimitedGeo limited;
};

TEST_F(PoliteGeoFixture, NoRequestLeftHoldsTheNextUntilTheWindowResetsAndEachAddressIsAskedOnce) {
  limited.refuse_first();
  use_nodes({json{{"ip", "1.1.1.1"}, {"port", 443}}, json{{"ip", "2.2.2.2"}, {"port", 443}},
             json{{"ip", "1.1.1.1"}, {"port", 8443}, {"proto", "trojan"}}});
  auto geo = make_geo();
  geo->_fetch_all_geoip();

  // Refused, tried again after the window, then the second address after the next window; the
  // third node shares the first one's address and is filled from its answer.
  auto seen = limited.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/json/1.1.1.1");
  EXPECT_EQ(seen[1].path, "/json/1.1.1.1");
  EXPECT_EQ(seen[2].path, "/json/2.2.2.2");
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // The window is two seconds; 100 ms are allowed for timing differences. With two gaps the test
    // takes at least 3.8 seconds.
    EXPECT_GE(seen[i].at - seen[i - 1].at, std::chrono::milliseconds(1900)) << "request " << i;
  }
  auto nodes = state.servers_copy();
  EXPECT_EQ(nodes[0]["country"], "Страна 1.1.1.1");
  EXPECT_EQ(nodes[1]["country"], "Страна 2.2.2.2");
  EXPECT_EQ(nodes[2]["country"], "Страна 1.1.1.1");
  EXPECT_EQ(nodes[2]["flag"], "🇩🇪");
  // The node filled from the shared answer is saved to disk like the others.
  EXPECT_EQ(servers_file()["servers"][2]["country"], "Страна 1.1.1.1");
}

TEST_F(PoliteGeoFixture, ClosingTheProgramEndsTheRoundWhileItWaits) {
  use_nodes({json{{"ip", "1.1.1.1"}}, json{{"ip", "2.2.2.2"}}, json{{"ip", "3.3.3.3"}}});
  auto geo = make_geo();
  geo->start_fetch_all_geoip();
  // The first answer has been applied and said that no request is left, so the round now has to
  // wait before asking for the second address.
  ASSERT_TRUE(test::pump_until(ui, [this] { return state.servers_copy()[0].contains("country"); }));
  // Set before the reset, so the waiting thread gives up instead of sending its next request once
  // the two seconds are over.
  state._app_closing.set();
  geo.reset();  // joins the round's thread
  EXPECT_EQ(limited.seen().size(), 1u);
  EXPECT_FALSE(state.servers_copy()[1].contains("country"));
}

}  // namespace
}  // namespace korvi::service
