#include <gtest/gtest.h>

#include "app/json.h"
#include "sysproxy/proxy_policy.h"

namespace korvi {

using app::json;
using sysproxy::ProxyPolicy, sysproxy::kde_proxy_policy;
namespace {

using platform::ProxyItem;
using platform::ProxyValues;

ProxyValues values(const std::string& type, const std::string& http) {
  ProxyValues v;
  v.set("ProxyType", ProxyItem{json(type), json("s")});
  v.set("httpProxy", ProxyItem{json(http), json("s")});
  return v;
}

TEST(KdePolicy, TheFormsOfAProxyEntryAreRead) {
  const ProxyPolicy& p = kde_proxy_policy();
  struct Case {
    std::string type, http;
    bool enabled, ours;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"1", "http://127.0.0.1 41089", true, true, "http://127.0.0.1:41089"},
      {" 1", "http://127.0.0.1:41089", true, true, "http://127.0.0.1:41089"},
      {"1", "127.0.0.1:41088", true, true, "http://127.0.0.1:41088"},
      {"1", "http://proxy.corp.example 3128", true, false, "http://proxy.corp.example:3128"},
      {"1", "http://[::1]:3128/", true, false, "http://[::1]:3128"},
      {"1", "http://127.0.0.1", true, false, std::nullopt},  // no port: nothing to point at
      {"1", "http://127.0.0.1 99999", true, false, std::nullopt},
      {"0", "http://127.0.0.1 41089", false, true, std::nullopt},
      {"2", "", false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " / " + c.http);
    const ProxyValues v = values(c.type, c.http);
    EXPECT_EQ(p.is_enabled(v), c.enabled);
    EXPECT_EQ(p.mentions_our_ports(v), c.ours);
    EXPECT_EQ(p.http_proxy_url(v), c.url);
  }
  // What the program writes is what it recognises as its own.
  const ProxyValues ours = p.ours({});
  EXPECT_TRUE(p.is_enabled(ours) && p.mentions_our_ports(ours));
  EXPECT_FALSE(p.is_enabled(p.switched_off(ours)));
  EXPECT_FALSE(p.mentions_our_ports(p.without_traces(ours)));
}

}  // namespace
}  // namespace korvi
