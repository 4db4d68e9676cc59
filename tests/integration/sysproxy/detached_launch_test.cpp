// The detached launch for real: the child must outlive nothing of ours, inherit nothing but its
// pipe, and hear what the program says before the pipe closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/detached_process.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool wait_for_file(const fs::path& p) {
  for (int i = 0; i < 100; ++i) {
    if (fs::exists(p) && !test::read_file(p).empty()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(DetachedLaunch, ChildHearsThePipeHasOnlyItsOwnHandlesAndItsOwnSession) {
  test::TempDir dir;
  // An open descriptor of ours without close-on-exec: the child must still not get it.
  int leak = open((dir.path() / "leak").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(leak, 0);

  const fs::path heard = dir.path() / "heard";
  auto spawned = platform::default_detached_launcher().spawn("/usr/bin/tee", {heard.string()});
  close(leak);
  ASSERT_NE(spawned.child, nullptr) << spawned.error;
  const int pid = spawned.child->pid();
  ASSERT_GT(pid, 0);
  const fs::path proc = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 100 && !fs::exists(heard); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(heard));  // tee has started and opened its file

  // 0 the pipe, 1 and 2 the null device, 3 the file tee writes; nothing of ours.
  std::map<std::string, std::string> fds;
  for (const auto& e : fs::directory_iterator(proc / "fd")) {
    std::error_code ec;
    fds[e.path().filename().string()] = fs::read_symlink(e.path(), ec).string();
  }
  ASSERT_EQ(fds.size(), 4u);
  EXPECT_EQ(fds["0"].rfind("pipe:", 0), 0u) << fds["0"];
  EXPECT_EQ(fds["1"], "/dev/null");
  EXPECT_EQ(fds["2"], "/dev/null");
  EXPECT_EQ(fds["3"], heard.string());

  // A session of its own (field 6 of stat, after the name in parentheses).
  std::string stat = test::read_file(proc / "stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string state;
  int ppid = 0, pgrp = 0, session = 0;
  rest >> state >> ppid >> pgrp >> session;
  EXPECT_NE(session, getsid(0));
  EXPECT_NE(ppid, getpid());

  EXPECT_TRUE(spawned.child->send_and_close("done\n"));
  ASSERT_TRUE(wait_for_file(heard));
  EXPECT_EQ(test::read_file(heard), "done\n");
  EXPECT_FALSE(spawned.child->send_and_close("again"));
}

TEST(DetachedLaunch, FailuresComeBackAsText) {
  auto spawned = platform::default_detached_launcher().spawn("/nonexistent/korvi-cli", {"sysproxy", "watch"});
  EXPECT_EQ(spawned.child, nullptr);
  EXPECT_FALSE(spawned.error.empty());

  // A child already gone: telling it "done" must not take the program down with SIGPIPE.
  auto quick = platform::default_detached_launcher().spawn("/bin/true", {});
  ASSERT_NE(quick.child, nullptr) << quick.error;
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(quick.child->send_and_close("done\n"));
}

}  // namespace
}  // namespace korvi
