#include "platform/system_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "test_support/private_network.h"
#include "test_support/private_system_bus.h"
#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"

namespace korvi::test {
namespace {

[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new PrivateNetworkEnvironment);

using namespace std::chrono_literals;

class Counter {
 public:
  platform::SystemEventWatcher::Callback callback() {
    return [this] { ++count_; };
  }
  int count() const { return count_.load(); }
  // Waits a little for the count to pass `seen`; true when it did.
  bool grew_past(int seen, std::chrono::milliseconds within = 3s) const {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      if (count_.load() > seen) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  std::atomic<int> count_{0};
};

int ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/sbin/ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, {}, 10s);
}

TEST(NetworkChangeWatcher, LinksAddressesAndDefaultRoutesAreChangesOtherRoutesAreNot) {
  if (!in_private_network()) GTEST_SKIP() << "needs a private network namespace";
  if (!std::filesystem::exists("/usr/sbin/ip")) GTEST_SKIP() << "iproute2 is not installed";
  auto watcher = platform::make_network_change_watcher();
  Counter changes;
  ASSERT_TRUE(watcher->start(changes.callback()));

  struct Step {
    const char* what;
    std::vector<std::string> args;
    bool is_change;
  };
  const Step steps[] = {
      {"a link appears", {"link", "add", "kv0", "type", "veth", "peer", "name", "kv1"}, true},
      {"it comes up", {"link", "set", "kv0", "up"}, true},
      {"an address", {"addr", "add", "10.77.0.1/24", "dev", "kv0"}, true},
      {"a host route", {"route", "add", "10.88.0.5/32", "dev", "kv0"}, false},
      {"a default route", {"route", "add", "default", "via", "10.77.0.2", "dev", "kv0"}, true},
      {"the link goes down", {"link", "set", "kv0", "down"}, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.args[0] == "route" || s.args[0] == "addr") ip({"link", "set", "kv0", "up"});
    // Let the burst of the set-up settle, so only the step itself is counted.
    std::this_thread::sleep_for(300ms);
    const int before = changes.count();
    ASSERT_EQ(ip(s.args), 0);
    EXPECT_EQ(changes.grew_past(before, s.is_change ? 3s : 500ms), s.is_change);
  }

  watcher->stop();
  const int stopped_at = changes.count();
  ip({"link", "del", "kv0"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(changes.count(), stopped_at) << "a stopped watcher still called back";
}

TEST(ResumeWatcher, OnlyLogin1SayingTheSleepEndedCounts) {
  if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  PrivateSystemBus bus;
  ASSERT_TRUE(bus.start());
  FakeLogin1 login1(bus.address());
  ASSERT_TRUE(login1.ok());
  auto watcher = platform::make_resume_watcher();
  Counter resumes;
  ASSERT_TRUE(watcher->start(resumes.callback()));

  login1.prepare_for_sleep(true);
  EXPECT_FALSE(resumes.grew_past(0, 500ms)) << "going to sleep is no resume";
  login1.prepare_for_sleep(false);
  EXPECT_TRUE(resumes.grew_past(0));

  // Anyone else on the bus saying the same is not the system waking up.
  const int before = resumes.count();
  ASSERT_EQ(run_program({"/usr/bin/dbus-send", "--system", "--type=signal", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager.PrepareForSleep", "boolean:false"},
                        {}, 10s),
            0);
  EXPECT_FALSE(resumes.grew_past(before, 700ms));

  watcher->stop();
  login1.prepare_for_sleep(false);
  EXPECT_FALSE(resumes.grew_past(before, 500ms)) << "a stopped watcher still called back";
}

TEST(ResumeWatcher, WithoutASystemBusItSaysSo) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/korvi-bus", 1);
  auto watcher = platform::make_resume_watcher();
  Counter resumes;
  EXPECT_FALSE(watcher->start(resumes.callback()));
  watcher->stop();
}

}  // namespace
}  // namespace korvi::test
