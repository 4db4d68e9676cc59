/*
 * Runs the autostart switch against a real desktop entry file, with XDG_CONFIG_HOME pointed into
 * the temporary directory so that the user's own autostart folder is not touched.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/autostart.h"
#include "sysproxy/startup_entry.h"
#include "sysproxy_fixture.h"

namespace korvi {

using sysproxy::_update_startup_registry, sysproxy::make_program_autostart;
namespace {

class StartupEntryTest : public test::SysproxyTest {};

TEST_F(StartupEntryTest, XdgAutostartFile) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
  auto made = make_program_autostart();
  auto& autostart = *made;
  const auto entry = dir_.path() / "config" / "autostart" / "VPN_KORVI.desktop";

  ASSERT_TRUE(_update_startup_registry(autostart, true, "/opt/VPN KORVI/korvi"));
  const std::string text = read(entry);
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=VPN KORVI | Vaduzoz Ovazire\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/VPN KORVI/korvi\"\n"), std::string::npos);

  // Characters the desktop entry format gives a meaning to are escaped, not interpreted.
  ASSERT_TRUE(_update_startup_registry(autostart, true, "/home/u/$HOME\\`x`/100%/korvi"));
  // Two layers of escaping add up here. Quoting puts a backslash before $, the backtick and the
  // backslash, and the file's string rules then double each backslash. So $ gets two in front, and
  // a backslash followed by a backtick becomes six and the backtick. A percent sign is doubled.
  EXPECT_EQ(autostart.command(), "\"/home/u/\\\\$HOME\\\\\\\\\\\\`x\\\\`/100%%/korvi\"");

  ASSERT_TRUE(_update_startup_registry(autostart, false, "/opt/VPN KORVI/korvi"));
  EXPECT_FALSE(std::filesystem::exists(entry));
  ASSERT_TRUE(_update_startup_registry(autostart, false, "/opt/VPN KORVI/korvi"));
  // A line break in the path would split the Exec line, so it is refused and logged.
  EXPECT_FALSE(_update_startup_registry(autostart, true, "/opt/bad\npath"));
  EXPECT_NE(app_log().find("Ошибка настройки автозапуска: "), std::string::npos);

  if (old) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace korvi
