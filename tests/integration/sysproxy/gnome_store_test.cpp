// The desktop proxy store for real: GSettings with the keyfile backend under a private
// XDG_CONFIG_HOME (set before anything touches GLib, inherited by every child), so the user's
// own desktop settings are never read or written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/environment.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy_children.h"
#include "test_support/gsettings_keyfile.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace korvi {

using app::json, app::set_data_dir;
using sysproxy::ProxySettings, sysproxy::RestoreResult, sysproxy::open_proxy_store;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::alive;
using test::eventually;
using test::gsettings_get;
using test::run;
using test::RunResult;
using test::Session;

test::TempDir* g_config = nullptr;

// GoogleTest calls SetUp before the first test and TearDown after the last, so one configuration
// folder serves all tests of the program; prepare() is what separates the user states.
class PrivateDesktopSettings : public ::testing::Environment {
 public:
  void SetUp() override {
    g_config = new test::TempDir();
    setenv("XDG_CONFIG_HOME", g_config->path().c_str(), 1);
    // GIO picks its default settings backend once per process, so this has to be in place before
    // GSettings is first used here.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    delete g_config;
    g_config = nullptr;
  }
};
// Initialising this constant registers the environment during static initialisation, before the
// tests run. GoogleTest owns the object and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateDesktopSettings);

// Each inner list is one call of "gsettings set": schema, key and value, the value in the text
// form the tool takes.
struct UserState {
  const char* name;
  std::vector<std::vector<std::string>> gsettings_sets;
};

// The states also differ in which keys are stored at all. A restore that wrote default values
// instead of removing keys would fail for the PAC state, which stores two entries, and for the
// last one, which stores none.
const std::vector<UserState> kStates = {
    {"manual proxy",
     {{"org.gnome.system.proxy", "mode", "manual"},
      {"org.gnome.system.proxy", "ignore-hosts", "['*.corp.example', 'localhost']"},
      {"org.gnome.system.proxy", "use-same-proxy", "false"},
      {"org.gnome.system.proxy.http", "host", "proxy.corp.example"},
      {"org.gnome.system.proxy.http", "port", "3128"},
      {"org.gnome.system.proxy.https", "host", "proxy.corp.example"},
      {"org.gnome.system.proxy.https", "port", "3129"},
      {"org.gnome.system.proxy.socks", "host", "socks.corp.example"},
      {"org.gnome.system.proxy.socks", "port", "1080"}}},
    {"PAC URL",
     {{"org.gnome.system.proxy", "mode", "auto"},
      {"org.gnome.system.proxy", "autoconfig-url", "http://wpad.corp.example/proxy.pac"}}},
    {"untouched defaults", {}},
};

class GnomeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing is written unless the
    // private folder and the keyfile backend are in force.
    ASSERT_NE(g_config, nullptr);
    ASSERT_STREQ(std::getenv("GSETTINGS_BACKEND"), "keyfile");
    set_data_dir(data_.path());
  }

  fs::path keyfile() const { return test::gsettings_keyfile(g_config->path()); }

  // Puts the user's own settings in place, written by another program, and returns what the
  // keyfile then stores.
  std::vector<std::string> prepare(const UserState& state) {
    // With an error code, a missing file raises no exception. The old backup has to go too, or the
    // next state could be restored to the values of the previous one.
    std::error_code ec;
    fs::remove(keyfile(), ec);
    fs::remove(data_.path() / "proxy_backup.json", ec);
    for (const auto& s : state.gsettings_sets) {
      EXPECT_EQ(run({"gsettings", "set", s[0], s[1], s[2]}).exit_code, 0) << s[1];
    }
    auto stored = test::keyfile_entries(keyfile());
    EXPECT_EQ(stored.size(), state.gsettings_sets.size());
    return stored;
  }

  void expect_ours_seen_by_others() {
    EXPECT_EQ(gsettings_get("org.gnome.system.proxy", "mode"), "'manual'");
    EXPECT_EQ(gsettings_get("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
    EXPECT_EQ(gsettings_get("org.gnome.system.proxy.https", "port"), "41089");
    RunResult shown =
        run({KORVI_CLI_PATH, "--data-dir", data_.path().string(), "--proxy-store", "gnome", "sysproxy"});
    EXPECT_EQ(shown.exit_code, 0);
    auto j = json::parse(shown.out);
    EXPECT_EQ(j["ours"], true);
    EXPECT_EQ(j["enabled"], true);
    EXPECT_EQ(j["http.port"], json::parse(R"({"value": 41089, "type": "i"})"));
    EXPECT_EQ(j["autoconfig-url"], nullptr);
    // Sorted keys would put "autoconfig-url" before "mode", so "mode" in front shows that the
    // order written by the CLI survives printing and parsing.
    EXPECT_EQ(j.begin().key(), "mode");
  }

  std::string app_log() const {
    std::ifstream in(data_.path() / "app.log");
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
  }

  // A new folder for each test, so the backup and the log of one test are not seen by another.
  test::TempDir data_;
};

TEST_F(GnomeStoreTest, EnableThenRestoreGivesBackTheKeyfile) {
  for (const auto& state : kStates) {
    SCOPED_TRACE(state.name);
    const auto before = prepare(state);
    std::string error;
    auto store = open_proxy_store("gnome", &error);
    ASSERT_NE(store, nullptr) << error;
    ProxySettings proxy(*store);

    ASSERT_EQ(proxy.enable(), std::nullopt);
    expect_ours_seen_by_others();
    if (std::string(state.name) == "manual proxy") {
      EXPECT_EQ(gsettings_get("org.gnome.system.proxy.socks", "host"), "'socks.corp.example'");
    }
    // A second connect on top keeps the user's backup.
    ASSERT_EQ(proxy.enable(), std::nullopt);

    RestoreResult r = proxy.restore();
    EXPECT_TRUE(r.from_backup);
    EXPECT_EQ(test::keyfile_entries(keyfile()), before);
    EXPECT_FALSE(fs::exists(data_.path() / "proxy_backup.json"));
  }
}

TEST_F(GnomeStoreTest, ProgramKilledTheWatcherPutsTheUserValuesBack) {
  for (const auto& state : kStates) {
    SCOPED_TRACE(state.name);
    const auto before = prepare(state);
    Session program(data_.path());
    ASSERT_GT(program.watcher_pid(), 0);
    expect_ours_seen_by_others();
    EXPECT_TRUE(alive(program.watcher_pid()));

    program.kill9();
    // The watcher is another process, so its work is polled for. Once it has exited, the backup
    // and the log can be checked without waiting.
    EXPECT_TRUE(eventually([&] { return test::keyfile_entries(keyfile()) == before; }));
    EXPECT_TRUE(eventually([&] { return !alive(program.watcher_pid()); }));
    EXPECT_FALSE(fs::exists(data_.path() / "proxy_backup.json"));
    EXPECT_NE(app_log().find("Настройки прокси восстановлены после аварийного завершения программы."),
              std::string::npos);
  }
}

TEST_F(GnomeStoreTest, BothKilledTheNextStartHeals) {
  for (const auto& state : kStates) {
    SCOPED_TRACE(state.name);
    const auto before = prepare(state);
    {
      Session program(data_.path());
      ASSERT_GT(program.watcher_pid(), 0);
      // The watcher is killed first and its end awaited; if the program died first, the watcher
      // would put the values back and leave nothing to heal.
      kill(program.watcher_pid(), SIGKILL);
      ASSERT_TRUE(eventually([&] { return !alive(program.watcher_pid()); }));
      program.kill9();
    }
    // In the PAC state the user's own mode is 'auto', so 'manual' shows that our values are still
    // in place.
    EXPECT_EQ(gsettings_get("org.gnome.system.proxy", "mode"), "'manual'");

    RunResult healed = run(
        {KORVI_CLI_PATH, "--data-dir", data_.path().string(), "--proxy-store", "gnome", "sysproxy", "heal"});
    EXPECT_EQ(healed.exit_code, 0);
    EXPECT_EQ(healed.out, "Настройки прокси восстановлены при запуске.\n");
    EXPECT_EQ(test::keyfile_entries(keyfile()), before);
    EXPECT_FALSE(fs::exists(data_.path() / "proxy_backup.json"));
    EXPECT_NE(app_log().find("Обнаружен зависший системный прокси — восстанавливаем настройки."),
              std::string::npos);

    RunResult again = run(
        {KORVI_CLI_PATH, "--data-dir", data_.path().string(), "--proxy-store", "gnome", "sysproxy", "heal"});
    EXPECT_EQ(again.out, "Зависшего системного прокси нет.\n");
  }
}

TEST_F(GnomeStoreTest, CleanEndReleasesTheWatcher) {
  const auto before = prepare(kStates[0]);
  Session program(data_.path());
  ASSERT_GT(program.watcher_pid(), 0);
  program.end();
  EXPECT_EQ(test::keyfile_entries(keyfile()), before);
  EXPECT_TRUE(eventually([&] { return !alive(program.watcher_pid()); }));
  // This word is part of the message logged when the watcher restores after a crash. The log is
  // new for this test, so an earlier test cannot have left it there.
  EXPECT_EQ(app_log().find("аварийного"), std::string::npos) << app_log();

  // The user changes the proxy afterwards; a late watcher would have no business with it.
  RunResult restored = run(
      {KORVI_CLI_PATH, "--data-dir", data_.path().string(), "--proxy-store", "gnome", "sysproxy", "restore"});
  EXPECT_EQ(restored.exit_code, 0);
  EXPECT_EQ(restored.out,
            "Резервной копии нет: прокси этой программы выключен, чужие настройки не тронуты.\n");
  // The user's own proxy is manual as well, with proxy.corp.example as its host, so a restore
  // without a backup must tell it from ours and leave it on.
  EXPECT_EQ(test::keyfile_entries(keyfile()), before);
}

}  // namespace
}  // namespace korvi
