#include <gtest/gtest.h>

#include "platform/linux/internet_settings_file.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy_fixture.h"

namespace korvi {

using app::json;
using sysproxy::ProxyItem, sysproxy::ProxySettings, sysproxy::ProxyValues, sysproxy::open_proxy_store;
namespace {

using platform::FileInternetSettings;

ProxyItem s(const std::string& v) {
  return {json(v), json("s")};
}
ProxyItem i(int v) {
  return {json(v), json("i")};
}

class GnomeFileStoreTest : public test::SysproxyTest {
 protected:
  std::filesystem::path file() const { return dir_.path() / "system_proxy.json"; }
};

TEST_F(GnomeFileStoreTest, ConnectThenDisconnectGivesBackTheUserValuesAndDefaults) {
  struct Case {
    const char* name;
    ProxyValues user;
  };
  std::vector<Case> cases;
  cases.push_back({"untouched defaults", {}});
  ProxyValues manual;
  manual.set("mode", s("manual"));
  manual.set("http.host", s("proxy.corp.example"));
  manual.set("http.port", i(3128));
  manual.set("ignore-hosts", ProxyItem{json::array({"*.corp.example"}), json("as")});
  manual.set("socks.host", s("socks.corp.example"));
  manual.set("socks.port", i(1080));
  cases.push_back({"manual proxy", manual});
  ProxyValues pac;
  pac.set("mode", s("auto"));
  pac.set("autoconfig-url", s("http://wpad.corp.example/proxy.pac"));
  cases.push_back({"PAC URL", pac});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file());
    FileInternetSettings store(file());
    ProxySettings proxy(store);
    ASSERT_EQ(store.write(c.user), std::nullopt);
    const std::string before_text = read(file());
    const ProxyValues before = store.read();

    const bool user_manual = c.user.item("mode") == s("manual");
    EXPECT_EQ(proxy.policy().http_proxy_url(before),
              user_manual ? std::optional<std::string>("http://proxy.corp.example:3128") : std::nullopt);

    ASSERT_EQ(proxy.enable(), std::nullopt);
    ProxyValues on = store.read();
    EXPECT_TRUE(proxy.is_ours(on));
    EXPECT_EQ(proxy.policy().http_proxy_url(on), std::optional<std::string>("http://127.0.0.1:41089"));
    EXPECT_EQ(on.item("https.port"), i(41089));
    EXPECT_EQ(on.item("autoconfig-url"), std::nullopt);
    // The SOCKS port is never put into the system settings.
    EXPECT_EQ(on.item("socks.host"), before.item("socks.host"));

    EXPECT_TRUE(proxy.restore().from_backup);
    EXPECT_EQ(store.read(), before);
    EXPECT_EQ(read(file()), before_text);
  }
}

TEST_F(GnomeFileStoreTest, SwitchOffAndHealTouchOnlyOurTraces) {
  FileInternetSettings store(file());
  ProxySettings proxy(store);
  ProxyValues left;
  left.set("mode", s("none"));
  left.set("http.host", s("127.0.0.1"));
  left.set("http.port", i(41089));
  left.set("socks.host", s("127.0.0.1"));
  left.set("socks.port", i(1080));
  left.set("autoconfig-url", s("http://wpad/pac"));
  ASSERT_EQ(store.write(left), std::nullopt);
  EXPECT_TRUE(proxy._mentions_our_ports(store.read()));

  EXPECT_FALSE(proxy.heal_on_startup().healed);
  ProxyValues v = store.read();
  EXPECT_EQ(v.item("mode"), s("none"));
  EXPECT_EQ(v.item("http.host"), std::nullopt);
  EXPECT_EQ(v.item("socks.port"), i(1080));
  EXPECT_EQ(v.item("autoconfig-url"), s("http://wpad/pac"));

  // Another tool's proxy on loopback, switched on: not ours, never touched.
  ProxyValues other;
  other.set("mode", s("manual"));
  other.set("http.host", s("127.0.0.1"));
  other.set("http.port", i(8888));
  ASSERT_EQ(store.write(other), std::nullopt);
  const ProxyValues before = store.read();
  EXPECT_FALSE(proxy.is_ours());
  EXPECT_EQ(proxy.disable_ours(), std::nullopt);
  EXPECT_FALSE(proxy.restore().from_backup);
  EXPECT_EQ(store.read(), before);
}

TEST_F(GnomeFileStoreTest, BadValuesAreRefusedAndABrokenFileIsNotOverwritten) {
  FileInternetSettings store(file());
  ProxyValues bad;
  bad.set("mode", s("sometimes"));
  EXPECT_TRUE(store.write(bad).has_value());
  bad = {};
  bad.set("http.port", i(70000));
  EXPECT_TRUE(store.write(bad).has_value());
  bad = {};
  bad.set("http.port", s("8080"));
  EXPECT_TRUE(store.write(bad).has_value());
  bad = {};
  bad.set("ftp.host", s("x"));
  EXPECT_TRUE(store.write(bad).has_value());
  EXPECT_FALSE(std::filesystem::exists(file()));

  write(file(), "{ broken");
  ProxyValues ok;
  ok.set("mode", s("manual"));
  EXPECT_TRUE(store.write(ok).has_value());
  EXPECT_EQ(read(file()), "{ broken");
  // Switching on goes the same careful way.
  EXPECT_TRUE(ProxySettings(store).enable().has_value());
  EXPECT_EQ(read(file()), "{ broken");
  EXPECT_EQ(store.read().item("mode"), std::nullopt);
}

TEST_F(GnomeFileStoreTest, ChosenStoreAndItsLogLine) {
  std::string error;
  auto file_store = open_proxy_store("file", &error);
  ASSERT_NE(file_store, nullptr);
  EXPECT_EQ(file_store->kind(), "file");
  EXPECT_EQ(open_proxy_store("registry-of-mars", &error), nullptr);
  EXPECT_NE(error.find("gnome"), std::string::npos);
}

}  // namespace
}  // namespace korvi
