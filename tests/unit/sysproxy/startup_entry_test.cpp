/*
 * Checks that the always-on switch adds or removes the autostart command, with a fake in place of
 * the system's autostart. The path is stored in quotes because it may contain spaces.
 */
#include "sysproxy/startup_entry.h"

#include <gtest/gtest.h>

#include "platform/fake/autostart_fake.h"
#include "sysproxy_fixture.h"

namespace korvi {

using sysproxy::_update_startup_registry;
namespace {

class StartupEntryTest : public test::SysproxyTest {};

TEST_F(StartupEntryTest, FollowsTheAlwaysOnSwitch) {
  platform::FakeAutostart autostart;
  EXPECT_TRUE(_update_startup_registry(autostart, true, "C:\\Program Files\\VPN KORVI\\korvi.exe"));
  EXPECT_EQ(autostart.command(), "\"C:\\Program Files\\VPN KORVI\\korvi.exe\"");
  EXPECT_TRUE(_update_startup_registry(autostart, false, "C:\\x.exe"));
  EXPECT_EQ(autostart.command(), std::nullopt);
  // Removing an entry that is already gone counts as success and logs nothing.
  EXPECT_TRUE(_update_startup_registry(autostart, false, "C:\\x.exe"));
  EXPECT_EQ(app_log(), "");

  autostart.fail_with("Отказано в доступе.");
  EXPECT_FALSE(_update_startup_registry(autostart, true, "C:\\x.exe"));
  EXPECT_NE(app_log().find("] Ошибка настройки автозапуска: Отказано в доступе.\n"), std::string::npos);
}

}  // namespace
}  // namespace korvi
