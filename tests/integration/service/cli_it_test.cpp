#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "fixture.h"
#include "test_support/child_env.h"

namespace korvi::service {

using app::json;
namespace {

// The code stays -1 if the program could not be started or was ended by a signal, so neither case
// can pass for an exit code of 0 or 1.
struct CliRun {
  int code = -1;
  std::string out, err;
};

// korvi-cli with the fixture's data directory, stdin from `input`, and a home of its own so the
// key file of the token protection lands in the test directory.
class CliFixture : public ServiceFixture {
 protected:
  // All three directories lie below tmp.path(), so whatever the child writes there is also covered
  // by the search for secrets in the fixture's destructor.
  test::ChildEnv own_env() const {
    return test::ChildEnv({{"HOME", (tmp.path() / "home").string()},
                           {"XDG_DATA_HOME", (tmp.path() / "xdg").string()},
                           {"LOCALAPPDATA", (tmp.path() / "keys").string()}});
  }
  // Blocks until the child ends. Output goes to files rather than pipes, so a long output cannot
  // fill a pipe and stall the child while the test waits.
  CliRun run(std::vector<std::string> args, const std::string& input = "") {
    std::filesystem::path in = tmp.path() / "cli_in", out = tmp.path() / "cli_out",
                          err = tmp.path() / "cli_err";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child opens it.
    std::ofstream(in) << input;
    std::vector<std::string> full = {KORVI_CLI_EXE, "--data-dir", data.string()};
    for (auto& a : args) full.push_back(a);
    // These pointers refer into the strings of `full`, so nothing may be added to `full` once they
    // are taken.
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    test::ChildEnv env = own_env();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    CliRun r;
    // posix_spawn returns an error number rather than setting errno; on failure there is no child
    // to wait for.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), env.envp()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = test::read_file(out);
    r.err = test::read_file(err);
    // For a login this file holds the password, and the fixture's destructor fails the test for
    // any file that still contains it.
    std::filesystem::remove(in);
    return r;
  }
};

TEST_F(CliFixture, SignInStatusAndSignOut) {
  CliRun bad = run({"login", "tester"}, "nope\n");
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "Неверный логин или пароль\n");

  CliRun ok = run({"login", "tester"}, std::string(TEST_PASSWORD) + "\n");
  EXPECT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ok.out, "Вы вошли как Tester\n");
  // The sign-in happened in another process, so it shows on disk and not in the fixture's own
  // state. The login was typed as "tester" and is stored as the account spells it.
  json file = servers_file();
  EXPECT_EQ(file["auth_login"], "Tester");
  EXPECT_FALSE(file["auth_token"].get<std::string>().empty());

  CliRun status = run({"status"});
  EXPECT_EQ(status.code, 0);
  // The output is one line for people followed by JSON; the first newline separates the two.
  std::string first = status.out.substr(0, status.out.find('\n'));
  EXPECT_EQ(first, "VIP активен · до " + *vip_date(json(vip_until)) + " · осталось 5 дн. · аккаунт Tester");
  json fields = json::parse(status.out.substr(status.out.find('\n') + 1));
  EXPECT_EQ(fields["signed_in"], true);
  EXPECT_EQ(fields["vip_days"], 5);
  EXPECT_EQ(fields["device_id"], OWN_DEVICE);

  CliRun out = run({"logout"});
  EXPECT_EQ(out.out, "Вы вышли из аккаунта\n");
  EXPECT_EQ(standin.count_requests("/api/v1/auth/logout"), 1u);
  EXPECT_EQ(servers_file()["auth_token"], "");
  CliRun after = run({"status"});
  EXPECT_EQ(after.out.substr(0, after.out.find('\n')),
            "Устройство не привязано — войдите в аккаунт по логину и паролю");
}

TEST_F(CliFixture, UpdateCheckAndPublicIp) {
  CliRun current = run({"update-check"});
  EXPECT_EQ(current.code, 0);
  EXPECT_EQ(current.out, "У вас последняя версия 1.6 — обновление не нужно.\n");

  standin.admin("/admin/version", json{{"version", "1.7"}});
  CliRun newer = run({"update-check"});
  EXPECT_EQ(newer.out, "Доступна новая версия 1.7! Нажмите кнопку ещё раз, чтобы скачать.\n" +
                           standin.base_url() + "/download\n");
  // The usage event went out before the command ended.
  ASSERT_EQ(standin.events().size(), 1u);
  EXPECT_EQ(standin.events()[0]["kind"], "update_available");

  CliRun ip = run({"myip"});
  EXPECT_EQ(ip.code, 0);
  EXPECT_EQ(ip.out, "127.0.0.1\nРоссия\n");

  // With the service gone both commands exit with 1, yet their message is still expected on
  // stdout.
  standin.stop();
  CliRun down = run({"update-check"});
  EXPECT_EQ(down.code, 1);
  EXPECT_EQ(down.out, "Сервер обновлений недоступен (нет интернета или VPN выключен).\n");
  CliRun no_ip = run({"myip"});
  EXPECT_EQ(no_ip.code, 1);
  EXPECT_EQ(no_ip.out, "Ошибка сети\nНет интернета\n");
}

// Interrupting the password prompt must give the terminal its echo back.
TEST_F(CliFixture, InterruptedPasswordPromptRestoresEcho) {
  std::vector<std::string> full = {KORVI_CLI_EXE, "--data-dir", data.string(), "login", "tester"};
  std::vector<char*> argv;
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  test::ChildEnv env = own_env();  // built before the fork: the child only calls execve
  int master = -1;
  // The child gets the slave side as its controlling terminal and as stdin, stdout and stderr; the
  // test reads and inspects it through `master`.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // execve returns only on failure. _exit then ends the forked copy without running the test
    // program's exit handlers.
    execve(argv[0], argv.data(), env.envp());
    _exit(127);
  }
  // Wait for the prompt, by which time echo is off.
  std::string seen;
  // Up to 100 polls of 100 ms each, about ten seconds of silence at most. The prompt may arrive in
  // pieces, so they are joined before searching.
  for (int i = 0; i < 100 && seen.find("Пароль: ") == std::string::npos; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[256];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
    }
  }
  ASSERT_NE(seen.find("Пароль: "), std::string::npos) << seen;
  termios during{};
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(tcgetattr(master, &during), 0);
    if (!(during.c_lflag & ECHO)) break;
    usleep(10000);
  }
  EXPECT_FALSE(during.c_lflag & ECHO);

  kill(pid, SIGINT);
  int status = 0;
  // The child must have ended before the settings are read again, or the check could run ahead of
  // the restoring.
  waitpid(pid, &status, 0);
  // Ended by the signal, or (where a sanitizer defers it until the read returns) with a failure.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ||
              (WIFEXITED(status) && WEXITSTATUS(status) != 0))
      << status;
  termios after{};
  ASSERT_EQ(tcgetattr(master, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  close(master);
}

}  // namespace
}  // namespace korvi::service
