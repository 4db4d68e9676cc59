#include <gtest/gtest.h>

#include <cstdlib>

#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy_fixture.h"

namespace korvi {

using sysproxy::ProxySettings, sysproxy::open_proxy_store;
namespace {

class NoDesktopTest : public test::SysproxyTest {};

TEST_F(NoDesktopTest, WithoutTheSchemaTheFileStoreIsUsedAndThatIsLoggedOnce) {
  // Nowhere to find schemas, and no settings service: a server, or a desktop without GNOME.
  setenv("XDG_DATA_DIRS", (dir_.path() / "share").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir_.path() / "home").c_str(), 1);
  unsetenv("GSETTINGS_SCHEMA_DIR");
  setenv("GSETTINGS_BACKEND", "memory", 1);

  std::string error;
  EXPECT_EQ(open_proxy_store("gnome", &error), nullptr);
  EXPECT_NE(error.find("org.gnome.system.proxy"), std::string::npos);

  auto store = open_proxy_store("", &error);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->kind(), "file");
  auto again = open_proxy_store("", &error);
  ASSERT_NE(again, nullptr);
  const std::string line =
      "Настройки прокси рабочего стола не найдены — значения прокси хранятся в файле system_proxy.json.";
  const std::string log = app_log();
  ASSERT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line));

  // Proxy mode still works on it, as a record the program keeps for itself.
  ProxySettings proxy(*store);
  ASSERT_EQ(proxy.enable(), std::nullopt);
  EXPECT_TRUE(ProxySettings(*again).is_ours());
  EXPECT_TRUE(proxy.restore().from_backup);
  EXPECT_FALSE(proxy.is_enabled());
}

}  // namespace
}  // namespace korvi
