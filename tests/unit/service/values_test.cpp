#include <gtest/gtest.h>

#include <ctime>

#include "app/build_settings.h"
#include "platform/local_time.h"
#include "service/account_view.h"
#include "service/cloud_client.h"
#include "service/geo_lookup.h"
#include "service/http_client.h"

namespace korvi::service {

using app::json;
namespace {

using Triple = std::array<std::uint64_t, 3>;

TEST(VersionsTuple, ParsesTheDocumentedForms) {
  struct Case {
    json value;
    Triple expected;
  };
  // Dots and dashes both separate parts, parts past the third are dropped, and a part that is not
  // all plain digits counts as 0. That makes "v1.7" 0.7.0 and "1.6-beta" equal to 1.6. A number
  // too large for 64 bits stays at the maximum instead of wrapping.
  const Case cases[] = {
      {"1.6", {1, 6, 0}},      {"1.10", {1, 10, 0}},
      {"2", {2, 0, 0}},        {"1.6-2", {1, 6, 2}},
      {"1.6-beta", {1, 6, 0}}, {"v1.7", {0, 7, 0}},
      {"1.6.0.9", {1, 6, 0}},  {"", {0, 0, 0}},
      {json(), {0, 0, 0}},     {1.6, {1, 6, 0}},
      {2, {2, 0, 0}},          {"1..3", {1, 0, 3}},
      {" 1.7", {0, 7, 0}},     {"1.+7", {1, 0, 0}},
      {"１.7", {0, 7, 0}},     {"99999999999999999999999", {UINT64_MAX, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(versions_tuple(c.value), c.expected) << c.value.dump();
}

TEST(VersionsTuple, NewerOnlyWhenStrictlyGreaterThanOwnVersion) {
  // Parts are compared as numbers, so 1.10 is above 1.6. The rows need an own version from 1.6.0
  // to below 1.6.2 and have to move along with it.
  EXPECT_TRUE(version_is_newer("1.10"));
  EXPECT_TRUE(version_is_newer("1.6-2"));
  EXPECT_TRUE(version_is_newer(1.7));
  EXPECT_FALSE(version_is_newer("1.6"));
  EXPECT_FALSE(version_is_newer(1.6));
  EXPECT_FALSE(version_is_newer("1.6-beta"));
  EXPECT_FALSE(version_is_newer("v1.7"));
  EXPECT_FALSE(version_is_newer("1.5.99"));
}

TEST(WebBaseUrl, TrimsAndFallsBack) {
  const std::string def = korvi::build::WEB_BASE;
  struct Case {
    json settings;
    std::string expected;
  };
  // Outer spaces go first, then all trailing slashes. Settings that are not an object are treated
  // like absent ones.
  const Case cases[] = {
      {json{{"web_base", "  http://127.0.0.1:8080//  "}}, "http://127.0.0.1:8080"},
      {json{{"web_base", "http://127.0.0.1:8080"}}, "http://127.0.0.1:8080"},
      {json{{"web_base", "   "}}, def},
      {json{{"web_base", ""}}, def},
      {json{{"web_base", nullptr}}, def},
      {json::object(), def},
      {json::array(), def},
  };
  for (const auto& c : cases) EXPECT_EQ(web_base_url(&c.settings), c.expected) << c.settings.dump();
  EXPECT_EQ(web_base_url(nullptr), def);
  // Page paths are appended with their own slash, so a default ending in one would double it.
  EXPECT_EQ(def.back() == '/', false);
}

TEST(UrlEncode, KeepsUnreservedAndSlashEscapesTheRest) {
  EXPECT_EQ(http::url_encode("aZ09-_.~/"), "aZ09-_.~/");
  EXPECT_EQ(http::url_encode("a b&c=d?e#f+"), "a%20b%26c%3Dd%3Fe%23f%2B");
  // Each UTF-8 byte is escaped by itself: four letters give eight escapes.
  EXPECT_EQ(http::url_encode("ключ"), "%D0%BA%D0%BB%D1%8E%D1%87");
  EXPECT_EQ(http::url_encode(""), "");
}

TEST(UrlHost, TakesTheHostOnly) {
  EXPECT_EQ(url_host("https://korvi.example.net"), "korvi.example.net");
  EXPECT_EQ(url_host("https://user@korvi.example.net:8443/a?b"), "korvi.example.net");
  EXPECT_EQ(url_host("http://[::1]:80/x"), "::1");
  EXPECT_EQ(url_host("korvi.example.net/path"), "korvi.example.net");
}

TEST(CountryFlag, RegionalIndicatorsOrGlobe) {
  EXPECT_EQ(country_flag("NL"), "🇳🇱");
  EXPECT_EQ(country_flag("de"), "🇩🇪");
  // The last one is a single letter of two bytes, so checking the length alone would let it
  // through.
  for (const char* bad : {"", "D", "DEU", "1A", "Д"}) EXPECT_EQ(country_flag(bad), "🌍") << bad;
}

TEST(VipDate, LocalCalendarDateOrNothing) {
  std::time_t t = 1893456000;  // 2030-01-01 00:00 UTC
  std::tm local = platform::local_tm(t);
  char expect[16];
  std::strftime(expect, sizeof expect, "%d.%m.%Y", &local);
  EXPECT_EQ(vip_date(json(1893456000)), std::string(expect));
  EXPECT_EQ(vip_date(json(1893456000.75)), std::string(expect));
  // Numeric text and booleans are not taken as times. The two huge values do not fit a time_t and
  // must be refused before conversion.
  for (const json& none : {json(0), json(), json("1893456000"), json(true), json(1e300), json(-1e300)}) {
    EXPECT_FALSE(vip_date(none).has_value()) << none.dump();
  }
}

}  // namespace
}  // namespace korvi::service
