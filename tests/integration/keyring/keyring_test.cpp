// The data protection's key in a real keyring: a private session bus with Debian's keyring daemon
// on it, unlocked with a test password, under a private HOME, so the user's own keyring is never
// touched. Without a Secret Service the key file is used as before.
#include "platform/linux/keyring.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/data_protection.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

extern char** environ;

namespace korvi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Status = platform::DataProtection::Status;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

pid_t spawn(std::vector<std::string> args, int stdin_fd = -1) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// A bus of its own: the address, and the daemon to end.
struct Bus {
  std::string address;
  int pid = 0;
};

// A session bus that starts nothing on demand: only the keyring daemon a test runs answers.
Bus start_bus(const fs::path& dir) {
  const fs::path addr = dir / "bus.addr", pidf = dir / "bus.pid", conf = dir / "bus.conf";
  std::ofstream(conf)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  const std::string cmd = "dbus-daemon --config-file='" + conf.string() +
                          "' --fork --print-address=3 --print-pid=4 3>'" + addr.string() + "' 4>'" +
                          pidf.string() + "' </dev/null >/dev/null 2>&1";
  pid_t sh = spawn({"/bin/sh", "-c", cmd});
  int status = 0;
  if (sh <= 0 || waitpid(sh, &status, 0) != sh || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  Bus bus;
  std::istringstream(slurp(addr)) >> bus.address;
  std::istringstream(slurp(pidf)) >> bus.pid;
  return bus;
}

test::TempDir* g_root = nullptr;
Bus g_bus;
pid_t g_keyring = 0;

class PrivateKeyring : public ::testing::Environment {
 public:
  void SetUp() override {
    g_root = new test::TempDir();
    for (const char* d : {"home", "data", "config", "run"}) fs::create_directories(g_root->path() / d);
    fs::permissions(g_root->path() / "run", fs::perms::owner_all);
    setenv("HOME", (g_root->path() / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_root->path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root->path() / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (g_root->path() / "run").c_str(), 1);
    g_bus = start_bus(g_root->path());
    if (g_bus.address.empty()) return;
    setenv("DBUS_SESSION_BUS_ADDRESS", g_bus.address.c_str(), 1);
  }
  void TearDown() override {
    if (g_keyring > 0) {
      kill(g_keyring, SIGTERM);
      waitpid(g_keyring, nullptr, 0);
    }
    if (g_bus.pid > 0) kill(g_bus.pid, SIGTERM);
    delete g_root;
    g_root = nullptr;
  }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

// The keyring daemon joins the bus when a test first needs it. The program has one bus for its
// life (GLib and the keyring library keep their connection), so a test of the bus without a
// keyring runs in a process where none was started.
void start_keyring() {
  if (g_keyring > 0) return;
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  g_keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, in[0]);
  close(in[0]);
  const std::string password = "korvi-test-password";
  (void)!write(in[1], password.data(), password.size());
  close(in[1]);
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(g_bus.address.empty()) << "dbus-daemon did not start";
    start_keyring();
    ASSERT_GT(g_keyring, 0) << "gnome-keyring-daemon is not installed (scripts/bootstrap installs it)";
    // The daemon is up once it answers on the bus.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!platform::keyring_lookup("/nowhere").answered && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(platform::keyring_lookup("/nowhere").answered) << "the keyring daemon did not answer";
  }
  fs::path key_file(const fs::path& dir) const { return dir / "data_protection.key"; }
  test::TempDir dir_;
};

TEST_F(KeyringTest, TheKeyIsKeptInTheKeyringAndNothingBesideTheData) {
  const fs::path keys = dir_.path() / "VPN_KORVI";
  const std::string token = "сессия-" + std::string(64, 't');
  auto p = platform::make_default_data_protection(keys)->protect(token);
  ASSERT_TRUE(p.blob) << p.error;
  EXPECT_EQ(p.blob->find("сессия"), std::string::npos);
  EXPECT_FALSE(fs::exists(key_file(keys)));
  auto kept = platform::keyring_lookup(keys.string());
  ASSERT_TRUE(kept.secret);
  EXPECT_EQ(kept.secret->size(), 64u);
  // The keyring's own file holds it encrypted with the user's password, not in the clear.
  for (const auto& f : fs::recursive_directory_iterator(g_root->path() / "data")) {
    if (f.is_regular_file()) {
      EXPECT_EQ(slurp(f.path()).find(*kept.secret), std::string::npos) << f.path();
    }
  }
  // A later start reads it back from the keyring.
  auto u = platform::make_default_data_protection(keys)->unprotect(*p.blob);
  EXPECT_EQ(u.status, Status::ok) << u.error;
  EXPECT_EQ(u.plain, token);
}

TEST_F(KeyringTest, AnOldKeyFileMovesIntoTheKeyringAndItsTokensStillOpen) {
  const fs::path keys = dir_.path() / "old";
  std::string blob;
  {
    // Written before there was a keyring: the key file.
    test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    auto p = platform::make_default_data_protection(keys)->protect("старый токен");
    ASSERT_TRUE(p.blob) << p.error;
    blob = *p.blob;
    ASSERT_TRUE(fs::exists(key_file(keys)));
  }
  auto dp = platform::make_default_data_protection(keys);
  auto u = dp->unprotect(blob);
  EXPECT_EQ(u.status, Status::ok) << u.error;
  EXPECT_EQ(u.plain, "старый токен");
  EXPECT_FALSE(fs::exists(key_file(keys))) << "the key file is moved, not copied";
  EXPECT_TRUE(platform::keyring_lookup(keys.string()).secret);
  // New tokens and old ones open with the one key.
  EXPECT_EQ(platform::make_default_data_protection(keys)->unprotect(*dp->protect("новый").blob).plain,
            "новый");
  EXPECT_EQ(platform::make_default_data_protection(keys)->unprotect(blob).plain, "старый токен");
}

TEST_F(KeyringTest, AKeyFileOtherThanTheKeyringsIsKeptAndStillOpensItsTokens) {
  const fs::path keys = dir_.path() / "both";
  std::string blob;
  {
    test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    blob = *platform::make_default_data_protection(keys)->protect("из файла").blob;
  }
  // Another start already put a key of its own into the keyring.
  ASSERT_TRUE(platform::keyring_store(keys.string(), std::string(64, 'a')));
  auto dp = platform::make_default_data_protection(keys);
  EXPECT_EQ(dp->unprotect(blob).plain, "из файла");
  EXPECT_TRUE(fs::exists(key_file(keys))) << "a key nothing else holds is never deleted";
  auto fresh = dp->protect("из связки");
  ASSERT_TRUE(fresh.blob);
  {
    // Protected with the keyring's key: the file alone cannot open it.
    test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    test::ScopedEnv no_runtime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(platform::make_default_data_protection(keys)->unprotect(*fresh.blob).status, Status::failed);
  }
}

// Owns the Secret Service's name on a bus and never replies: a keyring that hangs.
class SilentService {
 public:
  explicit SilentService(const std::string& address) {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
      g_error_free(error);
      return;
    }
    // Every call to us is swallowed before GLib could answer it.
    g_dbus_connection_add_filter(
        bus_,
        [](GDBusConnection*, GDBusMessage* m, gboolean incoming, gpointer) -> GDBusMessage* {
          if (incoming && g_dbus_message_get_message_type(m) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(m);
            return nullptr;
          }
          return m;
        },
        nullptr, nullptr);
    GVariant* r = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (r) {
      owns_ = true;
      g_variant_unref(r);
    }
  }
  ~SilentService() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  bool owns() const { return owns_; }

 private:
  GDBusConnection* bus_ = nullptr;
  bool owns_ = false;
};

TEST(NoKeyring, WithoutAnAnsweringKeyringTheKeyFileIsUsed) {
  ASSERT_FALSE(g_bus.address.empty()) << "dbus-daemon did not start";
  if (g_keyring > 0)
    GTEST_SKIP() << "a keyring daemon already runs in this process; run this test on its own";
  test::TempDir dir;
  auto key_file = [](const fs::path& d) { return d / "data_protection.key"; };
  // A bus with no Secret Service on it.
  EXPECT_FALSE(platform::keyring_lookup("/x").answered);
  const fs::path keys = dir.path() / "nobody";
  auto p = platform::make_default_data_protection(keys)->protect("токен");
  ASSERT_TRUE(p.blob) << p.error;
  EXPECT_TRUE(fs::exists(key_file(keys)));

  // A Secret Service that never replies: the call gives up, and the key file still serves.
  SilentService silent(g_bus.address);
  ASSERT_TRUE(silent.owns());
  EXPECT_FALSE(platform::keyring_lookup("/x", 300ms).answered);
  auto u = platform::make_default_data_protection(keys)->unprotect(*p.blob);
  EXPECT_EQ(u.status, Status::ok) << u.error;
  EXPECT_EQ(u.plain, "токен");
  EXPECT_TRUE(fs::exists(key_file(keys)));
}

}  // namespace
}  // namespace korvi
