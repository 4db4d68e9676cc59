/*
 * Runs the command-line program while another process holds one of its two locks. With the running
 * window's lock taken, commands that may change the data must fail and leave the file as it was,
 * while reading commands still work. With the commands' own queue lock taken, a saving command
 * must wait and then finish. LockHolder takes the lock in a forked child, so the program meets it
 * as another process's lock.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/constants.h"
#include "app/json.h"
#include "platform/single_instance.h"
#include "test_support/cli_runner.h"

namespace korvi {

using app::MUTEX_NAME, app::json;
namespace {

// Searched for within the error output, so other text may stand around it, but the wording must
// match the program's exactly.
const std::string kRefusal = "VPN KORVI уже запущен.\nНайдите окно программы на панели задач.";

class InstanceGuard : public test::CliFixture {
 protected:
  // Signed in with a token in the clear, and no device id yet: a load writes the file.
  void write_signed_in() const {
    // The node and the web base both point at the local machine, so the commands do not depend on
    // an outside server.
    write("servers.json", json{{"servers", json::array({{{"name", "A"}, {"ip", "127.0.0.1"}, {"port", 1}}})},
                               {"auth_token", "clear-token"},
                               {"auth_login", "bob"},
                               {"web_base", "http://127.0.0.1:9/"}}
                              .dump(4));
  }
  json file() const { return json::parse(test::read_file(data() / "servers.json")); }
};

// A child process that holds one of this session's locks until killed: by default the running
// window's.
class LockHolder {
 public:
  // The child reports with one byte whether it got the lock, and the parent's read waits for that
  // byte, so held() is settled when the constructor returns. If the pipe or the fork fails, held()
  // stays false, which the tests assert first.
  explicit LockHolder(const std::string& name = MUTEX_NAME) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      auto guard = platform::make_default_single_instance(name);
      char ok = guard->single_instance_guard() ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      // The child must not return from here, or it would run the rest of the test as well; staying
      // also keeps guard alive.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    // The parent has closed its own writing end, so a child that dies without answering ends the
    // read with 0 instead of blocking it.
    held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() { release(); }
  // Waits for the killed child to be gone, so its lock is no longer held when this returns.
  void release() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The child's number may be reused from now on; -1 keeps the destructor from signalling some
    // other process after an explicit release().
    pid_ = -1;
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST_F(InstanceGuard, CommandsThatChangeTheDataAreRefusedWhileTheProgramRuns) {
  LockHolder running;
  ASSERT_TRUE(running.held());
  write_signed_in();
  const std::string before = test::read_file(data() / "servers.json");
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"logout"},
                                             {"nodes"},
                                             {"status"},
                                             {"import", "--add", "vless://x@h.com:1"},
                                             {"--proxy-store", "file", "sysproxy", "restore"},
                                             {"--proxy-store", "file", "sysproxy", "heal"}}) {
    SCOPED_TRACE(args.back());
    test::CliResult r = run(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(kRefusal), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // A mere load would already rewrite this file, so equal text shows that the refusal came
    // before it.
    EXPECT_EQ(test::read_file(data() / "servers.json"), before);
  }
  // Reading needs no guard.
  EXPECT_EQ(run({"--proxy-store", "file", "sysproxy"}).code, 0);
  EXPECT_EQ(run({"label", R"({"proto": "trojan"})"}).code, 0);
  test::CliResult ping = run({"ping"});
  EXPECT_EQ(ping.code, 0) << ping.err;
  EXPECT_EQ(test::read_file(data() / "servers.json"), before);
}

// Another korvi-cli command that may write (here: a stand-in holding their queue) makes a saving
// command wait for it instead of loading the file beside it and losing one of the two saves.
TEST_F(InstanceGuard, SavingCommandsWaitForEachOther) {
  write_signed_in();
  // Only the queue's lock is taken; the window's stays free, so the command is held up here and
  // not refused.
  LockHolder other_command(std::string(MUTEX_NAME) + "_cli");
  ASSERT_TRUE(other_command.held());
  // The trailing & lets std::system() return while logout is still waiting. Its output goes to a
  // file, to be read once it is done.
  const std::string logout = "{ " + env_prefix() + test::shell_quoted(KORVI_CLI_PATH) + " --data-dir " +
                             test::shell_quoted(data().string()) + " logout > " +
                             test::shell_quoted((dir.path() / "logout.out").string()) + " 2>&1; } &";
  ASSERT_EQ(std::system(logout.c_str()), 0);
  // Long enough for a command that did not wait to clear the token, which the next check would
  // notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(file()["auth_token"], "clear-token");  // still waiting
  other_command.release();
  EXPECT_TRUE(test::eventually_true([&] { return file()["auth_token"] == ""; }, std::chrono::seconds(20)))
      << test::read_file(dir.path() / "logout.out");
  // Awaited separately, as the file can be saved before the message has been written.
  EXPECT_TRUE(test::eventually_true(
      [&] {
        return test::read_file(dir.path() / "logout.out").find("Вы вышли из аккаунта") != std::string::npos;
      },
      std::chrono::seconds(5)));
}

}  // namespace
}  // namespace korvi
