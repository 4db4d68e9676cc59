#include <chrono>

#include "fixture.h"
#include "platform/fake/os_info_fake.h"
#include "service/cloud_client.h"
#include "service/geo_lookup.h"
#include "service/http_client.h"
#include "service/update_check.h"
#include "test_support/hostile_http.h"

namespace korvi::service {

using app::json;
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The service (and ip-api) answered by a hostile server; two honest servers elsewhere, one on
// another port and one on another host, that must never see what was meant for it.
class HostileFixture : public ServiceFixture {
 protected:
  HostileFixture() : events(state, os, nullptr), check(state, ui, display, display, opener, &events) {
    std::lock_guard lock(state._state_lock);
    state._raw_settings["web_base"] = evil.base_url();
  }
  void wait_update() {
    ASSERT_TRUE(test::pump_until(ui, [this] { return check.workers_in_flight() == 0 && ui.size() == 0; }));
  }
  std::size_t log_count(const std::string& text) const {
    const std::string log = app_log();
    std::size_t n = 0;
    for (auto pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
    return n;
  }

  test::HostileServer evil;
  test::HostileServer other_port;
  test::HostileServer other_host{"127.0.0.2"};
  platform::FakeOsInfo os;
  UsageEvents events;
  UpdateCheck check;
};

TEST(Redirects, OnlyAGetWithinTheSameSchemeHostAndPort) {
  struct Case {
    const char* method;
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"GET", "http://svc.test/a", "http://svc.test/b?x=1", true},
      {"GET", "https://svc.test/a", "https://SVC.test:443/b", true},
      {"GET", "http://svc.test:8080/a", "http://svc.test:8081/a", false},
      {"GET", "http://svc.test/a", "http://other.test/a", false},
      {"GET", "https://svc.test/a", "http://svc.test/a", false},
      {"GET", "http://svc.test/a", "https://svc.test/a", false},
      {"GET", "http://svc.test/a", "ftp://svc.test/a", false},
      {"GET", "http://svc.test/a", "file:///etc/passwd", false},
      {"GET", "http://svc.test/a", "not a url", false},
      {"POST", "http://svc.test/a", "http://svc.test/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::redirect_allowed(c.method, c.from, c.to), c.allowed)
        << c.method << " " << c.from << " → " << c.to;
  }
}

TEST_F(HostileFixture, RedirectsElsewhereAreRefusedOnEveryServicePath) {
  struct Target {
    const char* name;
    std::string location;
    std::string origin;
  };
  const Target targets[] = {
      {"another port", other_port.base_url() + "/steal", other_port.base_url()},
      {"another host", other_host.base_url() + "/steal", other_host.base_url()},
      {"ftp", "ftp://127.0.0.1:2121/steal", "ftp://127.0.0.1:2121"},
  };
  for (const auto& t : targets) {
    for (int status : {307, 308}) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(status));
      evil.redirect(status, t.location);
      const std::string refused = "HTTP Error " + std::to_string(status) + " (переадресация на " + t.origin;

      // The sign-in POST carries the password: it must not be sent on.
      sign_in();
      EXPECT_EQ(display.login_error, "Сервис недоступен — проверьте интернет и повторите");
      EXPECT_TRUE(state.auth_token.empty());
      EXPECT_EQ(log_count("Сервис недоступен (" + evil.base_url() + "/api/v1/auth/login): " + refused), 1u)
          << app_log();

      // The status by token carries the token in its query.
      EXPECT_EQ(cloud_json(evil.base_url() + AUTH_ME_PATH + "?token=tok-secret-1", std::nullopt, 8.0),
                std::nullopt);
      EXPECT_EQ(log_count("Сервис недоступен (" + evil.base_url() + "/api/v1/auth/me): " + refused), 1u);

      check.press_update_button();
      wait_update();
      EXPECT_EQ(display.update_label, "Сервер обновлений недоступен (нет интернета или VPN выключен).");
      EXPECT_EQ(log_count("Сервис недоступен (" + evil.base_url() + "/api/v1/version): " + refused), 1u);

      // The public IP through each opener: direct, and through a proxy (here the hostile server
      // itself plays the local proxy).
      EXPECT_EQ(GeoLookup::_worker_get_my_ip(false, false, evil.base_url(), ""),
                std::make_pair(std::string("Ошибка сети"), std::string("Нет интернета")));
      EXPECT_EQ(GeoLookup::_worker_get_my_ip(true, true, "http://127.0.0.3:9", evil.base_url()),
                std::make_pair(std::string("Ошибка прокси"), std::string("Сервер недоступен")));
      ASSERT_TRUE(test::pump_until(ui, [this] { return session->workers_in_flight() == 0; }));
      std::lock_guard lock(state._state_lock);
      state._raw_settings["web_base"] = evil.base_url();
    }
  }
  EXPECT_TRUE(other_port.seen().empty());
  EXPECT_TRUE(other_host.seen().empty());
  EXPECT_EQ(app_log().find("tok-secret-1"), std::string::npos);
  // The proxied lookup asked the proxy for ip-api's URL, so the opener was the proxied one.
  bool proxied = false;
  for (const auto& s : evil.seen()) proxied = proxied || s.target.rfind("http://127.0.0.3:9/json/", 0) == 0;
  EXPECT_TRUE(proxied);
}

TEST_F(HostileFixture, ARedirectOnTheSameServerIsFollowedForAGetOnly) {
  evil.json_answer(R"({"version": "9.9", "ok": true})");
  evil.redirect(307, evil.base_url() + "/moved", UPDATE_PATH);
  auto answer = cloud_json(evil.base_url() + UPDATE_PATH, std::nullopt, 8.0);
  ASSERT_TRUE(answer.has_value()) << app_log();
  EXPECT_EQ((*answer)["version"], "9.9");

  evil.redirect(307, evil.base_url() + "/moved", LOGIN_PATH);
  const auto before = evil.seen().size();
  EXPECT_EQ(cloud_json(evil.base_url() + LOGIN_PATH, json{{"login", "a"}, {"password", "b"}}, 8.0),
            std::nullopt);
  EXPECT_EQ(evil.seen().size(), before + 1);  // the POST went nowhere else, not even on this server
  EXPECT_NE(app_log().find("/api/v1/auth/login): HTTP Error 307"), std::string::npos);
}

TEST_F(HostileFixture, ATrickleCannotOutlastTheTimeOut) {
  // 20 bytes every 500 ms: never idle long enough for a read time-out, and it would go on for 30 s.
  evil.trickle(R"({"pad": "xxxxxxxxx",)", 500ms, 60);
  const double timeout = 2.0;
  struct Path {
    const char* name;
    std::function<bool()> call;  // true when the call failed as it should
  };
  const Path paths[] = {
      {"service call", [&] { return !cloud_json(evil.base_url() + UPDATE_PATH, std::nullopt, timeout); }},
      {"direct opener",
       [&] {
         auto r = http::_direct_opener(http::get_request(evil.base_url() + "/json/", timeout, 64 * 1024, {}));
         return !r.transport_ok && r.failure == http::HttpFailure::timeout;
       }},
      {"proxied opener",
       [&] {
         auto r = http::_proxied_opener(http::get_request("http://127.0.0.3:9/json/", timeout, 64 * 1024, {}),
                                        evil.base_url());
         return !r.transport_ok && r.failure == http::HttpFailure::timeout;
       }},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    const auto start = Clock::now();
    EXPECT_TRUE(p.call());
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The connect is immediate here, so the call ends about the time-out after it began.
    EXPECT_LT(took, timeout + 3.0);
    EXPECT_GE(took, timeout - 0.5);
  }
  EXPECT_NE(app_log().find("Сервис недоступен (" + evil.base_url() + "/api/v1/version): Operation timed out"),
            std::string::npos)
      << app_log();
}

}  // namespace
}  // namespace korvi::service
