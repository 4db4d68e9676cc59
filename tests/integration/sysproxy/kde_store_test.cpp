// The KDE proxy store for real: kioslaverc under a private XDG_CONFIG_HOME (set before anything
// runs, inherited by every child), so the user's own desktop settings are never touched.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/environment.h"
#include "platform/linux/internet_settings_kde.h"
#include "platform/linux/session_bus.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy_children.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::json, app::set_data_dir;
using sysproxy::ProxySettings, sysproxy::RestoreResult, sysproxy::open_proxy_store;
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::alive;
using test::eventually;
using test::run;
using test::RunResult;
using test::Session;

test::TempDir* g_config = nullptr;

class PrivateConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    g_config = new test::TempDir();
    setenv("XDG_CONFIG_HOME", g_config->path().c_str(), 1);
    // The private runtime folder has no bus in it: only the test that starts one has a bus.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    delete g_config;
    g_config = nullptr;
  }
};
// The constant is there for its initialiser, which registers the environment before the tests run;
// GoogleTest then owns and deletes the object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateConfigFolder);

// Binary mode keeps line ends such as CRLF as they are, which the byte comparisons need. A missing
// file reads as an empty string, so expect_file_is tests for existence separately.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

struct UserFile {
  const char* name;
  std::optional<std::string> text;  // absent: no kioslaverc at all
};

// What users have: the dialog's own output among other groups, odd spacing and a PAC setup, a
// file with no proxy group, a last line without its line end, and none.
const std::vector<UserFile> kFiles = {
    {"manual proxy among other groups",
     "[$Version]\nupdate_info=kioslave.upd:remove-kde3-proxy\n\n"
     "[Cache]\nMaxCacheSize=51200\n\n"
     "[Proxy Settings]\n# set by the admin\nNoProxyFor=*.corp.example,localhost\nProxy Config Script=\n"
     "ProxyType = 1\nReversedException=true\nftpProxy=ftp://ftp.corp.example 21\n"
     "httpProxy=http://proxy.corp.example 3128\nhttpsProxy=http://proxy.corp.example 3129\n"
     "socksProxy=socks://socks.corp.example 1080\n\n"
     "[UserAgent]\nUseragent=Mozilla/5.0\n"},
    {"PAC, CRLF lines",
     "[Proxy Settings]\r\nProxy Config Script=http://wpad.corp.example/proxy.pac\r\nProxyType=2\r\n"},
    {"no proxy group, no final line end", "[Cache]\nMaxCacheSize=51200"},
    {"no file", std::nullopt},
};

class KdeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_config, nullptr);
    set_data_dir(data_.path());
  }

  fs::path kioslaverc() const { return g_config->path() / "kioslaverc"; }

  // Starts from nothing, since a kioslaverc or a backup left by the previous case would otherwise
  // take part in the next one. Without a text no file is created.
  void prepare(const UserFile& file) {
    std::error_code ec;
    fs::remove(kioslaverc(), ec);
    fs::remove(data_.path() / "proxy_backup.json", ec);
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // anything reads it.
    if (file.text) std::ofstream(kioslaverc(), std::ios::binary) << *file.text;
  }

  // For a user without a kioslaverc, even an empty file left behind is a failure.
  void expect_file_is(const UserFile& file) {
    if (file.text) {
      EXPECT_EQ(slurp(kioslaverc()), *file.text);
    } else {
      EXPECT_FALSE(fs::exists(kioslaverc()));
    }
  }

  // The proxy group as the desktop reads it, our values in it, and the CLI agreeing.
  void expect_ours_seen_by_others() {
    const std::string text = slurp(kioslaverc());
    const auto group = text.find("[Proxy Settings]");
    ASSERT_NE(group, std::string::npos) << text;
    // Cuts the group out up to the next line that starts with a bracket. If it is the last group,
    // find returns npos, and the huge length makes substr run to the end of the text.
    const std::string section = text.substr(group, text.find("\n[", group + 1) - group);
    // Host and port are separated by a space in this file, not by a colon.
    EXPECT_NE(section.find("httpProxy=http://127.0.0.1 41089"), std::string::npos) << section;
    EXPECT_NE(section.find("httpsProxy=http://127.0.0.1 41089"), std::string::npos) << section;
    EXPECT_NE(section.find("ReversedException=false"), std::string::npos) << section;
    // The name alone is looked for, because an entry keeps the user's spacing: the first file has
    // "ProxyType = 1", the PAC file "ProxyType=2" without spaces.
    EXPECT_NE(section.find("ProxyType"), std::string::npos) << section;
    RunResult shown =
        run({KORVI_CLI_PATH, "--data-dir", data_.path().string(), "--proxy-store", "kde", "sysproxy"});
    ASSERT_EQ(shown.exit_code, 0);
    auto j = json::parse(shown.out);
    EXPECT_EQ(j["ours"], true);
    EXPECT_EQ(j["enabled"], true);
  }

  std::string app_log() const { return slurp(data_.path() / "app.log"); }

  test::TempDir data_;
};

TEST_F(KdeStoreTest, EnableThenRestoreGivesBackTheFileByteForByte) {
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.name);
    prepare(file);
    std::string error;
    auto store = open_proxy_store("kde", &error);
    ASSERT_NE(store, nullptr) << error;
    ProxySettings proxy(*store);

    ASSERT_EQ(proxy.enable(), std::nullopt);
    expect_ours_seen_by_others();
    // This is the one file with a SOCKS entry and with a group after the proxy group, so here it
    // can be seen that both are left alone.
    if (std::string(file.name).starts_with("manual")) {
      const std::string text = slurp(kioslaverc());
      // What the program does not own stays as it was.
      EXPECT_NE(text.find("socksProxy=socks://socks.corp.example 1080"), std::string::npos);
      EXPECT_NE(text.find("[UserAgent]\nUseragent=Mozilla/5.0\n"), std::string::npos);
      EXPECT_NE(text.find("ProxyType = 1\n"), std::string::npos) << "the entry keeps its own spacing";
    }
    // A second connect on top keeps the user's backup.
    ASSERT_EQ(proxy.enable(), std::nullopt);

    RestoreResult r = proxy.restore();
    EXPECT_TRUE(r.from_backup);
    EXPECT_EQ(r.error, std::nullopt);
    expect_file_is(file);
    EXPECT_FALSE(fs::exists(data_.path() / "proxy_backup.json"));
  }
}

TEST_F(KdeStoreTest, LockedEntriesAreNeitherWrittenNorLeftHalfChanged) {
  // [$i] marks an entry or a whole group as immutable in KDE configuration files. In the first
  // text ProxyType is free and httpsProxy is locked, so writing entry by entry could change
  // ProxyType before meeting the lock; enable() has to refuse as a whole and leave the text as it
  // was.
  for (const std::string text :
       {"[Proxy Settings]\nProxyType=0\nhttpsProxy[$i]=http://proxy.corp.example 3129\n",
        "[Proxy Settings][$i]\nProxyType=0\n"}) {
    SCOPED_TRACE(text);
    prepare({"locked", text});
    std::string error;
    auto store = open_proxy_store("kde", &error);
    ASSERT_NE(store, nullptr) << error;
    ProxySettings proxy(*store);
    auto err = proxy.enable();
    ASSERT_NE(err, std::nullopt);
    EXPECT_NE(err->find("закрыт"), std::string::npos) << *err;
    EXPECT_EQ(slurp(kioslaverc()), text);
    EXPECT_FALSE(proxy.is_ours());
  }
}

TEST_F(KdeStoreTest, ProgramKilledTheWatcherPutsTheFileBack) {
  for (const auto& file : kFiles) {
    SCOPED_TRACE(file.name);
    prepare(file);
    Session program(data_.path(), "kde");
    ASSERT_GT(program.watcher_pid(), 0);
    expect_ours_seen_by_others();

    program.kill9();
    // The watcher restores before it exits, so waiting for its end is enough; the file and the log
    // are then read once, without polling.
    EXPECT_TRUE(eventually([&] { return !alive(program.watcher_pid()); }));
    expect_file_is(file);
    EXPECT_NE(app_log().find("Настройки прокси восстановлены после аварийного завершения программы."),
              std::string::npos);
  }
}

TEST_F(KdeStoreTest, BothKilledTheNextStartHeals) {
  const UserFile& file = kFiles[0];
  prepare(file);
  {
    Session program(data_.path(), "kde");
    ASSERT_GT(program.watcher_pid(), 0);
    // The order matters: a living watcher would react to the program's death and restore the file,
    // leaving nothing for heal to do.
    kill(program.watcher_pid(), SIGKILL);
    ASSERT_TRUE(eventually([&] { return !alive(program.watcher_pid()); }));
    program.kill9();
  }
  EXPECT_NE(slurp(kioslaverc()), *file.text);

  RunResult healed =
      run({KORVI_CLI_PATH, "--data-dir", data_.path().string(), "--proxy-store", "kde", "sysproxy", "heal"});
  EXPECT_EQ(healed.exit_code, 0);
  EXPECT_EQ(healed.out, "Настройки прокси восстановлены при запуске.\n");
  expect_file_is(file);
  RunResult again =
      run({KORVI_CLI_PATH, "--data-dir", data_.path().string(), "--proxy-store", "kde", "sysproxy", "heal"});
  EXPECT_EQ(again.out, "Зависшего системного прокси нет.\n");
}

TEST_F(KdeStoreTest, TheDesktopIsToldToRereadOnAPrivateBus) {
  // A bus of this test's own, and a listener on it.
  const fs::path bus_file = data_.path() / "bus.out", pid_file = data_.path() / "bus.pid";
  // The daemon writes its address to descriptor 3 and its process id to descriptor 4, which the
  // shell points at files. --fork puts the daemon in the background, so the shell can return while
  // the bus keeps running.
  RunResult daemon = run({"/bin/sh", "-c",
                          "dbus-daemon --session --fork --print-address=3 --print-pid=4 3>'" +
                              bus_file.string() + "' 4>'" + pid_file.string() + "' >/dev/null 2>&1"});
  ASSERT_EQ(daemon.exit_code, 0);
  std::istringstream lines(slurp(bus_file) + " " + slurp(pid_file));
  std::string address;
  int daemon_pid = 0;
  lines >> address >> daemon_pid;
  ASSERT_FALSE(address.empty());
  ASSERT_GT(daemon_pid, 0);
  // Stops the daemon on each way out of the test, including a failed ASSERT, which returns at
  // once. The daemon has forked away from the shell and is not a direct child of this process, so
  // there is no waitpid here.
  struct Reaper {
    int pid;
    ~Reaper() { kill(pid, SIGTERM); }
  } reap_daemon{daemon_pid};

  const fs::path seen = data_.path() / "monitor.out";
  // exec lets the monitor take over the shell's process, so the id from posix_spawn is the
  // monitor's own and SIGTERM reaches it.
  const std::string monitor_cmd = "exec dbus-monitor --address '" + address +
                                  "' \"type='signal',interface='org.kde.KIO.Scheduler'\" >'" + seen.string() +
                                  "'";
  pid_t monitor = 0;
  {
    std::string sh = "/bin/sh", c = "-c", cmd = monitor_cmd;
    char* argv[] = {sh.data(), c.data(), cmd.data(), nullptr};
    ASSERT_EQ(posix_spawn(&monitor, "/bin/sh", nullptr, nullptr, argv, environ), 0);
  }
  // A direct child has to be waited for, or it stays as a zombie. This object is declared after
  // reap_daemon and so destroyed before it, which ends the monitor while its bus is still there.
  struct MonitorReaper {
    pid_t pid;
    ~MonitorReaper() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reap_monitor{monitor};
  // The monitor is listening once the bus has named it.
  ASSERT_TRUE(eventually([&] { return slurp(seen).find("NameAcquired") != std::string::npos; }));

  prepare(kFiles[2]);
  platform::KdeInternetSettings store;
  EXPECT_FALSE(
      platform::emit_session_signal("/KIO/Scheduler", "org.kde.KIO.Scheduler", "reparseSlaveConfiguration"))
      << "no bus in the environment: nothing is sent";
  {
    // The address is set just around enable(), whose signal is the one the monitor has to see.
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
    ProxySettings proxy(store);
    ASSERT_EQ(proxy.enable(), std::nullopt);
  }
  EXPECT_TRUE(eventually([&] {
    const std::string out = slurp(seen);
    return out.find(
               "path=/KIO/Scheduler; interface=org.kde.KIO.Scheduler; member=reparseSlaveConfiguration") !=
           std::string::npos;
  })) << slurp(seen);
  // A new ProxySettings on the same store can undo what the first one did, so the backup does not
  // depend on the object that made it.
  ProxySettings(store).restore();
  expect_file_is(kFiles[2]);
}

TEST_F(KdeStoreTest, TheSessionsDesktopPicksTheStore) {
  struct Case {
    std::optional<std::string> current, full_session;
    std::string kind;
  };
  // XDG_CURRENT_DESKTOP can be a colon-separated list, as in "ubuntu:GNOME", and "kde" counts the
  // same as "KDE". With that variable unset, KDE_FULL_SESSION decides; XFCE has no desktop store
  // here.
  const Case cases[] = {
      {"KDE", std::nullopt, "kde"},          {"ubuntu:GNOME", std::nullopt, "gnome"},
      {"X-Cinnamon", std::nullopt, "gnome"}, {"XFCE", std::nullopt, ""},
      {std::nullopt, "true", "kde"},         {std::nullopt, std::nullopt, ""},
      {"kde", std::nullopt, "kde"},
  };
  for (const auto& c : cases) {
    // Both variables are set or cleared in each pass, so the desktop session in which the tests
    // run has no influence.
    test::ScopedEnv current("XDG_CURRENT_DESKTOP", c.current);
    test::ScopedEnv full("KDE_FULL_SESSION", c.full_session);
    EXPECT_EQ(platform::desktop_proxy_store_kind(), c.kind) << c.current.value_or("-");
  }
  // Elsewhere the values stay in the program's own file, and the display is told so.
  test::ScopedEnv current("XDG_CURRENT_DESKTOP", "XFCE");
  test::ScopedEnv full("KDE_FULL_SESSION", std::nullopt);
  std::string error;
  auto store = open_proxy_store("", &error);
  ASSERT_NE(store, nullptr) << error;
  EXPECT_EQ(store->kind(), "file");
  EXPECT_FALSE(store->system_wide());
  // Laid over the XFCE value above. Locals are destroyed in reverse order, so this one is undone
  // before the one it covers.
  test::ScopedEnv kde("XDG_CURRENT_DESKTOP", "KDE");
  store = open_proxy_store("", &error);
  ASSERT_NE(store, nullptr) << error;
  EXPECT_EQ(store->kind(), "kde");
  EXPECT_TRUE(store->system_wide());
}

}  // namespace
}  // namespace korvi
