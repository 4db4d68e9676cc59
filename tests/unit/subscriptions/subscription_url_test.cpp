#include "nodes/subscription_url.h"

#include <gtest/gtest.h>

#include <chrono>

#include "nodes/subscription_record.h"
#include "platform/fake/data_protection_fake.h"

namespace korvi {

using app::json;
using nodes::SubscriptionRecord, nodes::SubscriptionUrl, nodes::note_subscription, nodes::parse_utc_time,
    nodes::subscription_id, nodes::subscription_records, nodes::subscription_stale, nodes::subscription_url,
    nodes::utc_time_text, nodes::without_addresses;
namespace {

struct UrlCase {
  const char* text;
  const char* url;  // nullptr: no subscription
  const char* host;
};

TEST(SubscriptionUrl, TellsAnAddressFromOtherText) {
  const UrlCase cases[] = {
      {"https://sub.example.com/api/v1/client/subscribe?token=abc",
       "https://sub.example.com/api/v1/client/subscribe?token=abc", "sub.example.com"},
      {"  \n\thttp://sub.example.com:8080/s/x \n", "http://sub.example.com:8080/s/x", "sub.example.com"},
      {"HTTPS://Sub.Example.com", "HTTPS://Sub.Example.com", "Sub.Example.com"},
      {"https://user:pass@sub.example.com:443/s", "https://user:pass@sub.example.com:443/s",
       "sub.example.com"},
      {"https://[2001:db8::1]:8443/s?t=1", "https://[2001:db8::1]:8443/s?t=1", "[2001:db8::1]"},
      {"https://[2001:db8::1]/s", "https://[2001:db8::1]/s", "[2001:db8::1]"},
      {"https://a.com/x https://b.com/y", nullptr, nullptr},
      {"https://a.com/x\nhttps://b.com/y", nullptr, nullptr},
      {"моя подписка https://a.com/x", nullptr, nullptr},
      {"https://a.com/x\u00a0ещё", nullptr, nullptr},
      {"ftp://a.com/list.txt", nullptr, nullptr},
      {"vless://1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b@v.com:443?security=tls#Один", nullptr, nullptr},
      {"https://a.com/redirect?to=trojan://c@t.com", nullptr, nullptr},
      {"https://", nullptr, nullptr},
      {"https:///path", nullptr, nullptr},
      {"https://user@/path", nullptr, nullptr},
      {"https://a.com:port/x", nullptr, nullptr},
      {"https://[2001:db8::1/x", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = subscription_url(c.text);
    if (!c.url) {
      EXPECT_FALSE(got) << got->url;
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->url, c.url);
    EXPECT_EQ(got->host, c.host);
  }
}

TEST(SubscriptionUrl, NamesShowNoAddressOrToken) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://sub.example.com/api/v1/client/subscribe?token=s3cr3t", "sub.example.com"},
      {"🇩🇪 Германия | https://user:pw@sub.example.com:8443/s/s3cr3t #2", "🇩🇪 Германия | sub.example.com #2"},
      {"[sub]http://[2001:db8::1]/s3cr3t", "[sub][2001:db8::1]"},
      {"vless://s3cr3t@v.example:443?security=tls", "v.example"},
      {"sub.example.com/s?token=s3cr3t и ещё", "sub.example.com и ещё"},
      {"?token=s3cr3t", "…"},
      {"https:///s3cr3t", "…"},
      {"Нидерланды · Амстердам", "Нидерланды · Амстердам"},
      {"what? a=b", "what? a=b"},
      {"", ""},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(without_addresses(name), shown) << name;
}

TEST(SubscriptionRecord, TimeTextRoundTripsAndStalenessFollowsIt) {
  using namespace std::chrono;
  const auto at = sys_days(year(2024) / February / 29) + hours(23) + minutes(59) + seconds(58);
  EXPECT_EQ(utc_time_text(at), "2024-02-29T23:59:58Z");
  EXPECT_EQ(parse_utc_time("2024-02-29T23:59:58Z"), at);
  EXPECT_EQ(utc_time_text(sys_days(year(1969) / December / 31) + hours(1)), "1969-12-31T01:00:00Z");
  for (const char* bad : {"", "2024-02-29 23:59:58Z", "2024-13-01T00:00:00Z", "2024-02-29T23:59:58", "x"})
    EXPECT_FALSE(parse_utc_time(bad)) << bad;

  SubscriptionRecord r{"https://a.com", "", "", 0, ""};
  EXPECT_TRUE(subscription_stale(r, at));  // never updated
  r.updated = "2024-02-29T12:00:00Z";
  EXPECT_FALSE(subscription_stale(r, at));  // 11 h 59 min
  r.updated = "2024-02-29T11:59:57Z";
  EXPECT_TRUE(subscription_stale(r, at));
  r.updated = "2030-01-01T00:00:00Z";
  EXPECT_FALSE(subscription_stale(r, at));
  r.updated = "вчера";
  EXPECT_TRUE(subscription_stale(r, at));
}

TEST(SubscriptionRecord, NoteUpdatesInPlaceKeepsForeignEntriesAndNeverStoresTheAddressInTheClear) {
  platform::FakeDataProtection protection;
  std::string error;
  // A record written by hand: the address in the clear, no id.
  json settings = {
      {"subscriptions",
       json::array({"мусор", {{"url", "https://a.com/1?token=one"}, {"added", "A"}}, {{"count", 3}}})}};
  EXPECT_EQ(subscription_id(settings, protection, "https://a.com/1?token=one"), "");
  EXPECT_TRUE(note_subscription(settings, protection, "https://a.com/1?token=one", "id-a", "T1", 5, error));
  EXPECT_TRUE(note_subscription(settings, protection, "https://b.com/2?token=two", "id-b", "T2", 2, error));
  EXPECT_TRUE(note_subscription(settings, protection, "https://b.com/2?token=two", "other", "T3", 4, error));
  const json& list = settings["subscriptions"];
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], "мусор");
  EXPECT_EQ(list[2], json({{"count", 3}}));
  EXPECT_EQ(settings.dump().find("token="), std::string::npos) << settings.dump();

  auto records = subscription_records(settings, protection);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].url, "https://a.com/1?token=one");
  EXPECT_EQ(records[0].id, "id-a");
  EXPECT_EQ(records[0].added, "A");
  EXPECT_EQ(records[0].updated, "T1");
  EXPECT_EQ(records[0].count, 5);
  EXPECT_EQ(records[1].id, "id-b");  // the first id stays
  EXPECT_EQ(records[1].added, "T2");
  EXPECT_EQ(records[1].updated, "T3");
  EXPECT_EQ(records[1].count, 4);
  EXPECT_EQ(subscription_id(settings, protection, "https://b.com/2?token=two"), "id-b");
  EXPECT_EQ(subscription_id(settings, protection, "https://b.com/2"), std::nullopt);

  // Protection lost: the new address is not remembered at all.
  protection.fail_protect = true;
  EXPECT_FALSE(note_subscription(settings, protection, "https://c.com/3?token=three", "id-c", "T", 1, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(subscription_records(settings, protection).size(), 2u);
  EXPECT_EQ(settings.dump().find("three"), std::string::npos);
  protection.fail_protect = false;

  json broken = {{"subscriptions", "не список"}};
  EXPECT_TRUE(subscription_records(broken, protection).empty());
  EXPECT_TRUE(note_subscription(broken, protection, "https://c.com", "id-c", "T", 1, error));
  EXPECT_EQ(subscription_records(broken, protection).size(), 1u);
}

}  // namespace
}  // namespace korvi
