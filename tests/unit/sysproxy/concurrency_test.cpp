#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/fake/internet_settings_memory.h"
#include "platform/linux/internet_settings_file.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy_fixture.h"

namespace korvi {

using app::json;
using sysproxy::ProxyItem, sysproxy::ProxySettings, sysproxy::ProxyValues;
namespace {

// The diagnostics line and the kill-switch check read while a commit or teardown changes the
// values: every read must see a whole record, and the user's values must come back at the end.
class ProxyConcurrencyTest : public test::SysproxyTest {
 protected:
  void hammer(platform::InternetSettings& store) {
    ProxySettings proxy(store);
    const ProxyValues user = store.read();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&] {
        while (!stop) {
          ProxyValues v = proxy.read();
          // Ours is all or nothing: switched on with our server, or the user's record.
          if (proxy.is_enabled(v) != proxy._mentions_our_ports(v) && v != user) ++torn;
        }
      });
    }
    for (int i = 0; i < 30; ++i) {
      ASSERT_EQ(proxy.enable(), std::nullopt);
      EXPECT_TRUE(proxy.restore().from_backup);
    }
    stop = true;
    for (auto& th : readers) th.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(store.read(), user);
  }
};

TEST_F(ProxyConcurrencyTest, MemoryStore) {
  platform::MemoryInternetSettings store;
  store.put("ProxyEnable", ProxyItem{json(0), json(4)});
  store.put("ProxyServer", ProxyItem{json("proxy.corp.example:3128"), json(1)});
  hammer(store);
}

TEST_F(ProxyConcurrencyTest, FileStore) {
  platform::FileInternetSettings store(dir_.path() / "system_proxy.json");
  ProxyValues user;
  user.set("mode", ProxyItem{json("none"), json("s")});
  user.set("http.host", ProxyItem{json("proxy.corp.example"), json("s")});
  user.set("http.port", ProxyItem{json(3128), json("i")});
  ASSERT_EQ(store.write(user), std::nullopt);
  hammer(store);
}

}  // namespace
}  // namespace korvi
