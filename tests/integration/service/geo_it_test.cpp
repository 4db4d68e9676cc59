#include "fixture.h"
#include "service/geo_lookup.h"

namespace korvi::service {
namespace {

class GeoFixture : public ServiceFixture {
 protected:
  // system_proxy is captured by value because the lambda is called after this function has
  // returned; nullopt stands for no system proxy.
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
  geo->_fetch_all_geoip();
  ui.drain(1000);

  auto nodes = state.servers_copy();
  EXPECT_EQ(nodes[0]["country"], "Германия");
  EXPECT_EQ(nodes[0]["flag"], "🇩🇪");
  EXPECT_EQ(nodes[1]["country"], "Нидерланды");
  EXPECT_EQ(nodes[1]["flag"], "🇳🇱");
  EXPECT_EQ(nodes[2]["flag"], "🌍");
  EXPECT_FALSE(nodes[3].contains("country"));
  EXPECT_FALSE(nodes[3].contains("flag"));
  EXPECT_EQ(nodes[4]["country"], "Уже есть");
  EXPECT_FALSE(nodes[6].contains("country"));
  // Nodes 0, 1 and 2 got an answer that could be stored, one refresh each; node 2 counts although
  // its flag is the globe.
  EXPECT_EQ(display.active_refreshes, 3);
  EXPECT_EQ(display.list_renders, 0);  // the servers page is not shown

  json saved = servers_file();
  EXPECT_EQ(saved["servers"][0]["country"], "Германия");
  EXPECT_EQ(saved["servers"][1]["flag"], "🇳🇱");
  EXPECT_FALSE(saved["servers"][3].contains("country"));

  auto reqs = json_requests();
  // Seven nodes less one with a country and one without an address leave five requests. The node
  // with ../ in its address is among them, and the zero count for /api/v1/version further down
  // shows that its request did not leave /json/.
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[0]["path"], "/json/de.node.test");
  for (const auto& r : reqs) {
    EXPECT_EQ(r["lang"], "ru");
    EXPECT_EQ(r["user_agent"], "Mozilla/5.0");
    EXPECT_EQ(r["proxy"], false);
  }
  EXPECT_EQ(standin.count_requests("/api/v1/version"), 0u);

  // Nothing left to look up: no request at all.
  geo->_fetch_all_geoip();
  // Nodes 3 and 6 still have no country, so 5 + 2 = 7. Node 2 is not asked again.
  EXPECT_EQ(json_requests().size(), 5u + 2u);  // only the two that failed are tried again
}

TEST_F(GeoFixture, NodeLookupsFollowTheSystemProxy) {
  {
    std::lock_guard lock(state._state_lock);
    state.servers = {json{{"ip", "fi.node.test"}, {"port", 443}}};
  }
  display.page_shown = "servers";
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
  // The local proxy is set for all three cases, so the connected flag and the mode decide whether
  // it is used. The first case has mode proxy but no connection, and goes direct.
  auto geo = make_geo(std::nullopt, standin.base_url());
  for (const auto& c : cases) {
    state.is_connected = c.connected;
    {
      std::lock_guard lock(state._state_lock);
      state.vpn_mode = c.mode;
    }
    // Cleared so that the history holds this round alone: the placeholder, then the result.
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
  // vpn_mode is still tun from the last case, so the two error texts differ by is_connected alone.
  for (bool connected : {false, true}) {
    state.is_connected = connected;
    geo->_update_my_real_ip_async();
    ASSERT_TRUE(test::pump_until(ui, [&] { return geo->workers_in_flight() == 0 && ui.size() == 0; }));
    EXPECT_EQ(display.my_ip, connected ? "Ошибка прокси" : "Ошибка сети");
    EXPECT_EQ(display.my_geo, connected ? "Сервер недоступен" : "Нет интернета");
  }
}

}  // namespace
}  // namespace korvi::service
