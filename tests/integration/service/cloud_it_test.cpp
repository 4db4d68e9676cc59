#include <cstdlib>

#include "app/text.h"
#include "fixture.h"
#include "nodes/protocol_label.h"
#include "platform/os_info.h"
#include "service/cloud_client.h"
#include "service/usage_events.h"

namespace korvi::service {

using app::json, app::utf8_length;
using nodes::ServerNode, nodes::protocol_label;
namespace {

// Counts newlines, so a last line without one is not included.
std::size_t log_lines(const std::string& log) {
  std::size_t n = 0;
  for (char c : log) n += c == '\n';
  return n;
}

// Each fault must give no value. A page or an array leaves the log as it was, while the other
// three add exactly one line.
TEST_F(ServiceFixture, AnswersThatAreNotAnObject) {
  const std::string url = standin.base_url() + UPDATE_PATH;
  struct Case {
    const char* fault;
    bool logged;
  };
  // An oversized body cannot parse; a 401 with a JSON body is still a failed call.
  const Case cases[] = {{"html", false}, {"array", false}, {"oversize", true}, {"401", true}, {"500", true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(standin.set_fault(c.fault));
    // The log grows over the cases, so each one is measured against the count just before its own
    // call.
    std::size_t before = log_lines(app_log());
    EXPECT_FALSE(cloud_json(url, std::nullopt, 5.0).has_value()) << c.fault;
    std::string log = app_log();
    EXPECT_EQ(log_lines(log), before + (c.logged ? 1 : 0)) << c.fault;
    if (c.logged) {
      EXPECT_NE(log.rfind("Сервис недоступен (" + url + "): "), std::string::npos) << c.fault;
    }
  }
  // The error part of the line is at most 80 characters.
  std::string last = app_log();
  // Keeps the text from the last '[' on, which belongs to the line of the final case, "500"; the
  // error is what follows the address and "): ".
  last = last.substr(last.rfind('['));
  std::string error = last.substr(last.find("): ") + 3);
  if (!error.empty() && error.back() == '\n') error.pop_back();
  EXPECT_LE(utf8_length(error), 80u);

  ASSERT_TRUE(standin.set_fault("none"));
  auto ok = cloud_json(url, std::nullopt, 5.0);
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)["version"], "1.6");

  // Redirects of a GET on the same server are followed with the query; a POST is never redirected,
  // so its body (a password) goes to no second address.
  ASSERT_TRUE(standin.set_fault("redirect"));
  auto moved = cloud_json(url, std::nullopt, 5.0);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["version"], "1.6");
  // The login can only come back if the device parameter survived the redirect, since the account
  // is found by LINKED_DEVICE.
  auto device =
      cloud_json(standin.base_url() + DEVICE_ME_PATH + "?device=" + LINKED_DEVICE, std::nullopt, 5.0);
  ASSERT_TRUE(device);
  EXPECT_EQ((*device)["login"], "Tester");
  // Passing a body makes the call a POST. Status 307 asks a client to repeat the same method and
  // body at the new address, so the call has to end with that status as its error.
  EXPECT_FALSE(
      cloud_json(standin.base_url() + LOGIN_PATH, json{{"login", "Tester"}, {"password", "x"}}, 5.0));
  EXPECT_NE(app_log().find("Сервис недоступен (" + standin.base_url() + LOGIN_PATH + "): HTTP Error 307"),
            std::string::npos);
}

TEST_F(ServiceFixture, ServiceCallsIgnoreProxyEnvironment) {
  // As when the system proxy points at a local core that has stopped.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  // HTTP clients differ in which spelling they read, so both are set.
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  setenv("all_proxy", "http://127.0.0.1:1", 1);
  auto answer = cloud_json(standin.base_url() + UPDATE_PATH, std::nullopt, 5.0);
  // Removed before the result is checked, so that later tests in this process do not inherit them.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("all_proxy");
  EXPECT_TRUE(answer.has_value());
}

TEST_F(ServiceFixture, UsageEventsCarryTheRightFieldsAndLengths) {
  auto os = platform::make_default_os_info();
  UsageEvents events(state, *os, [](const ServerNode& n) { return protocol_label(n); });
  std::string long_name;
  // Each letter takes two bytes in UTF-8, so the name is 200 bytes long and has to be shortened.
  for (int i = 0; i < 100; ++i) long_name += "д";
  state.server_country = long_name;
  {
    std::lock_guard lock(state._state_lock);
    state.servers = {json{{"ip", "198.51.100.20"}, {"port", 443}, {"protocol", "trojan"}, {"name", "T"}}};
  }
  events._cloud_post("connect");
  // The detail is longer than the 120 characters that are kept, and the number is expected to
  // arrive as the text "3".
  events._cloud_post("update_available", {{"detail", std::string(200, 'v')}, {"count", 3}});
  {
    std::lock_guard lock(state._state_lock);
    // Without any node the "run" event has no protocol to report and must send an empty one.
    state.servers.clear();
  }
  events._cloud_post("run");
  ASSERT_TRUE(test::pump_until(ui, [this] { return standin.events().size() == 3; }));

  std::vector<json> got = standin.events();
  std::map<std::string, json> by_kind;
  // Looked up by kind, so the checks do not depend on the order in which the three posts arrived.
  for (const auto& e : got) by_kind[e["kind"]] = e;
  const json& connect = by_kind["connect"];
  std::vector<std::string> keys;
  for (const auto& [k, v] : connect.items()) keys.push_back(k);
  // The expected names are not in alphabetical order, so this checks the order of the fields too,
  // and that detail and count are absent when not given.
  EXPECT_EQ(keys, (std::vector<std::string>{"device_id", "version", "kind", "node", "proto", "os"}));
  EXPECT_EQ(connect["device_id"], OWN_DEVICE);
  EXPECT_EQ(connect["version"], "1.6");
  EXPECT_EQ(connect["node"], long_name.substr(0, 128));  // 64 letters of two bytes
  EXPECT_EQ(connect["proto"], protocol_label(json{{"protocol", "trojan"}}));
  EXPECT_FALSE(connect["proto"].get<std::string>().empty());
  EXPECT_EQ(connect["os"].get<std::string>().rfind("Linux ", 0), 0u);
  // "Linux " alone is six characters, so something must follow it.
  EXPECT_GT(connect["os"].get<std::string>().size(), 6u);

  const json& update = by_kind["update_available"];
  EXPECT_EQ(update["detail"], std::string(120, 'v'));
  EXPECT_EQ(update["count"], "3");
  EXPECT_EQ(by_kind["run"]["proto"], "");
}

}  // namespace
}  // namespace korvi::service
