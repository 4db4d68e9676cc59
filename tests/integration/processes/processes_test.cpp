#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/constants.h"
#include "app/environment.h"
#include "app/log.h"
#include "engine/core_processes.h"
#include "engine/probes.h"
#include "test_support/fake_xray_core.h"
#include "test_support/files.h"
#include "test_support/other_user.h"
#include "test_support/private_network.h"
#include "test_support/probe_targets.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

// POSIX leaves it to the program to declare environ. The posix_spawn calls below pass it on, so
// those children get this process's environment.
extern char** environ;

namespace korvi::engine {

using app::CONFIG_FILE, app::PROXY_PORT_HTTP, app::PROXY_PORT_SOCKS, app::SINGBOX_LOG_FILE,
    app::XRAY_LOG_FILE, app::data_file, app::json, app::set_data_dir, app::set_resource_base, app::tail_file;
using nodes::AppState;
namespace {

// GoogleTest owns the environment once it is registered, and sets it up before the first test
// runs.
[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new test::PrivateNetworkEnvironment);

using namespace std::chrono_literals;

// A loopback listener owned by this test process; port 0 picks a free one.
class Listener {
 public:
  // Nothing is thrown on failure: a port that is already taken leaves ok() false, so a caller that
  // asks for a fixed port has to check it.
  explicit Listener(int port = 0, int backlog = 16) {
    // Close-on-exec keeps the socket out of the programs these tests start; an inherited copy
    // would hold the port open after close().
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a fixed port be bound again while old connections on it are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, backlog) == 0;
    // With port 0 the kernel picks the number during bind, and getsockname reads it back; without
    // this step port() would return 0.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second call, such as the one from the destructor after an explicit close(), do
    // nothing. Closing the same number twice could hit a descriptor opened in between.
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

// The listener closes on return, so the port is free but not reserved. It serves as an address
// where a connection is refused.
int free_port() {
  Listener l;
  return l.port();
}

class Processes : public ::testing::Test {
 protected:
  test::TempDir data;
  AppState state;
  test::FakeXrayCore core;
  // A sing-box path of this test only, so the sweep leaves every other sing-box alone.
  CoreProcesses cores{state, CorePlatform::real(), CoreFiles{data.path() / "sing-box"}};

  void SetUp() override {
    set_data_dir(data.path());
    // data_file() depends on the data directory, so that has to be set first.
    test::FakeXrayCore::write_config(data_file(CONFIG_FILE), PROXY_PORT_HTTP, PROXY_PORT_SOCKS);
  }
  // Runs even when a failed ASSERT ends a test early, which frees the fixed ports for the next
  // one.
  void TearDown() override { cores._kill_xray(); }
};

TEST_F(Processes, OrphanedXrayOnTheSocksPortIsKilledAndLogged) {
  auto orphan_config = data.path() / "orphan.json";
  test::FakeXrayCore::write_config(orphan_config, 0, PROXY_PORT_SOCKS);
  platform::SpawnRequest req;
  req.executable = core.exe();
  req.args = {"run", "-c", orphan_config.string()};
  // Started through the spawner directly, so state has no record of this child and the sweep has
  // to find it by the port it holds.
  auto started = platform::default_process_spawner().spawn(req);
  ASSERT_TRUE(started.process) << started.error;
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // The child needs a moment to open its port. The loop looks every 20 ms and gives up after 5 s;
  // the ASSERT below then tells a late start from a good one.
  while (!cores._ports_busy() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(cores._ports_busy());

  EXPECT_EQ(cores._pids_on_our_ports(), (std::set<int>{started.process->pid()}));
  cores._kill_orphan_xray();
  EXPECT_TRUE(started.process->wait_for(3.0));
  EXPECT_NE(test::read_file(data.path() / "app.log")
                .find("Убит зависший xray.exe (pid=" + std::to_string(started.process->pid()) + ")"),
            std::string::npos);
  EXPECT_FALSE(cores._ports_busy());
}

// Our core, with our core's path, left running on the SOCKS port by us and on the HTTP port by
// another user: ours is ended, theirs is left alone and the ports stay taken.
TEST_F(Processes, SweepEndsOnlyOurOwnUsersCore) {
  auto user = test::other_user();
  if (!user || !test::in_private_network()) GTEST_SKIP() << "needs root and a private network namespace";
  // A folder the other user can read: the core (by its own name), and its configuration.
  test::TempDir shared;
  std::filesystem::permissions(shared.path(),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  std::filesystem::create_symlink(KORVI_FAKE_XRAY_EXE, shared.path() / "xray");
  const auto theirs_config = shared.path() / "theirs.json", ours_config = data.path() / "ours.json";
  test::FakeXrayCore::write_config(theirs_config, PROXY_PORT_HTTP, 0);
  test::FakeXrayCore::write_config(ours_config, 0, PROXY_PORT_SOCKS);
  set_resource_base(shared.path());

  test::ProcessAs their_core(*user, {(shared.path() / "xray").string(), "run", "-c", theirs_config.string()});
  const pid_t theirs = their_core.pid();
  ASSERT_GT(theirs, 0);

  platform::SpawnRequest req;
  req.executable = shared.path() / "xray";
  req.args = {"run", "-c", ours_config.string()};
  auto ours = platform::default_process_spawner().spawn(req);
  ASSERT_TRUE(ours.process) << ours.error;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!cores._ports_ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(cores._ports_ready()) << "both cores listening";
  ASSERT_EQ(cores._pids_on_our_ports(), (std::set<int>{theirs, ours.process->pid()}));

  cores._kill_xray();
  EXPECT_TRUE(ours.process->wait_for(3.0));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(test::process_gone(theirs));
  EXPECT_TRUE(cores._ports_busy());
  const std::string log = test::read_file(data.path() / "app.log");
  EXPECT_NE(log.find("Убит зависший xray.exe (pid=" + std::to_string(ours.process->pid()) + ")"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("(pid=" + std::to_string(theirs) + ")"), std::string::npos) << log;

  set_resource_base({});
}

// An IPv6 listener on [::1]; -1 when the host has no IPv6 loopback.
int listen_v6(int port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(static_cast<uint16_t>(port));
  a.sin6_addr = in6addr_loopback;
  // A failed bind or listen closes the descriptor before -1 is returned, so the caller has
  // something to close only on success.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(Processes, ListenersSeenOverIpv6) {
  int fd = listen_v6(PROXY_PORT_SOCKS);
  if (fd < 0) GTEST_SKIP() << "no IPv6 loopback";
  // The listener lives in this test process, so its own pid is the expected answer.
  EXPECT_EQ(cores._pids_on_our_ports(), (std::set<int>{static_cast<int>(::getpid())}));
  ::close(fd);
  EXPECT_TRUE(cores._pids_on_our_ports().empty());
}

TEST_F(Processes, ForeignProgramOnTheHttpPortIsLeftAlone) {
  Listener foreign(PROXY_PORT_HTTP);
  ASSERT_TRUE(foreign.ok());
  // Being found on the port is not enough to be killed: the lookup reports this process, and the
  // sweep below must still pass it over.
  EXPECT_EQ(cores._pids_on_our_ports(), (std::set<int>{static_cast<int>(::getpid())}));
  cores._kill_xray();  // sweeps; this test program must survive it
  EXPECT_TRUE(cores._ports_busy());
  // Only the HTTP port is open here, which counts as busy but not as ready.
  EXPECT_FALSE(cores._ports_ready());
  EXPECT_EQ(test::read_file(data.path() / "app.log").find("Убит"), std::string::npos);
}

// Real sing-box sweep: our copy is killed and logged, a copy elsewhere is left alone, and a
// process that has already exited (a zombie, whose path cannot be read) is not reported as killed.
TEST_F(Processes, SingboxSweepOnRealProcesses) {
  // In this mode the fake core runs without opening its ports, so two copies with the same
  // configuration cannot collide on them.
  core.set_mode("silent");
  test::TempDir other;
  std::filesystem::copy_file(KORVI_FAKE_XRAY_EXE, data.path() / "sing-box");
  std::filesystem::copy_file(KORVI_FAKE_XRAY_EXE, other.path() / "sing-box");
  // The link gives a child that is started from our directory and exits at once.
  std::filesystem::create_symlink("/bin/true", data.path() / "sing-box-done");
  auto start = [&](const std::filesystem::path& exe) {
    std::string e = exe.string(), config = data_file(CONFIG_FILE).string();
    // The array holds bare pointers into e and config, so both strings must live until posix_spawn
    // returns.
    std::vector<char*> argv = {e.data(), const_cast<char*>("run"), const_cast<char*>("-c"), config.data(),
                               nullptr};
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  };
  pid_t ours = start(data.path() / "sing-box");
  pid_t foreign = start(other.path() / "sing-box");
  pid_t exited = start(data.path() / "sing-box-done");
  ASSERT_TRUE(test::wait_gone(exited, 3000));  // a zombie until it is reaped below
  std::this_thread::sleep_for(200ms);

  cores._kill_orphan_singbox();
  EXPECT_TRUE(test::wait_gone(ours, 3000));
  EXPECT_FALSE(test::process_gone(foreign));
  const std::string log = test::read_file(data.path() / "app.log");
  EXPECT_NE(log.find("Убит зависший sing-box (pid=" + std::to_string(ours) + ")"), std::string::npos) << log;
  EXPECT_EQ(log.find("(pid=" + std::to_string(foreign) + ")"), std::string::npos) << log;
  EXPECT_EQ(log.find("(pid=" + std::to_string(exited) + ")"), std::string::npos) << log;

  ::kill(foreign, SIGKILL);
  // Reaped last: until waitpid the kernel cannot give these pids to other processes, so the checks
  // by pid above cannot meet a stranger.
  for (pid_t pid : {ours, foreign, exited}) ::waitpid(pid, nullptr, 0);
}

TEST_F(Processes, CoreStartsServesAndStops) {
  // Old text is put in the log first, so the check below can tell a log that is emptied at the
  // start from one that is appended to.
  std::ofstream(data_file(XRAY_LOG_FILE)) << "output of an earlier run\n";
  auto r = cores._spawn_xray();
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(cores._wait_for_ports()) << "core exit " << state.xray_process->exit_code().value_or(-1)
                                       << ", log: " << test::read_file(data_file(XRAY_LOG_FILE));
  EXPECT_TRUE(cores._ports_ready());
  EXPECT_TRUE(cores.xray_running());
  std::string log = test::read_file(data_file(XRAY_LOG_FILE));
  EXPECT_EQ(log.find("earlier run"), std::string::npos);
  EXPECT_NE(log.find("socks listening on 127.0.0.1:41088"), std::string::npos);

  // This copy keeps the child object alive, since _kill_xray clears the pointer in state and the
  // exit is checked afterwards.
  auto proc = state.xray_process;
  cores._kill_xray();
  EXPECT_EQ(state.xray_process, nullptr);
  EXPECT_FALSE(proc->is_running());
  EXPECT_FALSE(cores._ports_busy());
}

// The core logs name nodes and addresses: owner only whatever the umask, and a log left readable
// by an earlier version is narrowed at the next start.
TEST_F(Processes, CoreLogsAreForTheOwnerOnlyUnderAnyUmask) {
  namespace fs = std::filesystem;
  std::filesystem::copy_file(KORVI_FAKE_XRAY_EXE, data.path() / "sing-box");
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  for (const bool earlier_file : {false, true}) {
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
      SCOPED_TRACE(testing::Message()
                   << "umask " << std::oct << mask << (earlier_file ? ", earlier file" : ""));
      for (const char* name : {XRAY_LOG_FILE, SINGBOX_LOG_FILE}) {
        fs::remove(data_file(name));
        if (earlier_file) {
          std::ofstream(data_file(name)) << "old\n";
          fs::permissions(data_file(name), owner | fs::perms::group_read | fs::perms::others_read);
        }
      }
      const mode_t old_mask = ::umask(mask);
      const bool xray_started = cores._spawn_xray().ok;
      cores._spawn_singbox();
      ::umask(old_mask);
      EXPECT_TRUE(xray_started);
      cores._kill_xray();
      cores._stop_singbox();
      for (const char* name : {XRAY_LOG_FILE, SINGBOX_LOG_FILE})
        EXPECT_EQ(fs::status(data_file(name)).permissions(), owner) << name;
    }
  }
}

// A relative resource directory (korvi-cli --resource-dir cores) still starts the core, which runs in
// its own folder and must get full paths.
TEST_F(Processes, RelativeResourceDirectoryStartsTheCore) {
  const auto cwd = std::filesystem::current_path();
  // This changes the working directory of the whole test process, so it is put back right after
  // the spawn, before an ASSERT can leave the test.
  std::filesystem::current_path(core.dir().parent_path());
  // filename() leaves a single path element, which resolves only from the parent directory set
  // above.
  set_resource_base(core.dir().filename());
  auto r = cores._spawn_xray();
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(cores._wait_for_ports()) << test::read_file(data_file(XRAY_LOG_FILE));
}

TEST_F(Processes, WaitEndsAsSoonAsTheCoreExits) {
  core.set_mode("exit");
  ASSERT_TRUE(cores._spawn_xray().ok);
  auto start = std::chrono::steady_clock::now();
  // The wait has to notice that the child is dead; polling closed ports alone would use up the
  // full 8 s.
  EXPECT_FALSE(cores._wait_for_ports(8.0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  EXPECT_EQ(tail_file(data_file(XRAY_LOG_FILE)), "Failed to start: fake-xray: configuration rejected");

  // A core that never opens its ports: the wait ends when the program closes.
  core.set_mode("silent");
  ASSERT_TRUE(cores._spawn_xray().ok);
  std::thread closer([&] {
    std::this_thread::sleep_for(300ms);
    state._app_closing.set();
  });
  // The flag is raised after about 300 ms while the silent core is still running, so the flag, not
  // an exit, must end this wait.
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cores._wait_for_ports(8.0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  closer.join();
  // The log holds only the latest start's output.
  EXPECT_EQ(test::read_file(data_file(XRAY_LOG_FILE)), "fake-xray: started, ports stay closed\n");
}

TEST_F(Processes, MissingExecutableAndBadExecutable) {
  std::filesystem::remove(core.exe());
  test::TempDir no_programs;
  test::ScopedEnv path("PATH", no_programs.path().string());  // no system core either
  EXPECT_EQ(cores._spawn_xray().error.rfind("Модуль xray не найден: искали xray в ", 0), 0u);
  std::ofstream(core.exe()) << "not a program";
  auto r = cores._spawn_xray();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("Не удалось запустить ядро: ", 0), 0u) << r.error;
  EXPECT_EQ(state.xray_process, nullptr);
}

TEST_F(Processes, ChildOutlivesTheThreadThatAskedForIt) {
  core.set_mode("silent");
  // The requesting thread is gone once join returns. On Linux a parent-death signal follows the
  // thread that created the child, not the whole process, so a child tied to this thread would not
  // live to the check below.
  std::thread([&] { ASSERT_TRUE(cores._spawn_xray().ok); }).join();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(cores.xray_running());
  // Standard handles only: the child's descriptors are 0, 1 and 2.
  auto pid = state.xray_process->pid();
  std::vector<std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    fds.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(fds.begin(), fds.end());
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/0"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), core.dir());
}

TEST_F(Processes, KilledProgramLeavesNoCoreBehind) {
  core.set_mode("silent");
  std::string helper = KORVI_SPAWN_HELPER_EXE, exe = core.exe().string(),
              config = data_file(CONFIG_FILE).string();
  std::vector<char*> argv = {helper.data(),           exe.data(),    const_cast<char*>("run"),
                             const_cast<char*>("-c"), config.data(), nullptr};
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The helper's standard output becomes the write end of the pipe, through which it reports the
  // core's pid.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t helper_pid;
  ASSERT_EQ(posix_spawn(&helper_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  // Read byte by byte up to the newline. Waiting for end of file would hang, because the helper
  // keeps its end open while it sleeps.
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  // atoi gives 0 for an empty line or for text that is not a number, so the check below also
  // catches a helper that printed no pid.
  int child = std::atoi(line.c_str());
  ASSERT_GT(child, 0) << line;
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(test::process_gone(child));  // the helper's spawning thread has ended long ago

  ::kill(helper_pid, SIGKILL);
  ::waitpid(helper_pid, nullptr, 0);
  // SIGKILL gives the helper no chance to clean up, so the core's end cannot depend on code that
  // the helper runs on exit.
  EXPECT_TRUE(test::wait_gone(child, 3000));
  // Needed only when the check above has failed: a core that survived is killed here so that it
  // does not outlive the test.
  if (!test::process_gone(child)) ::kill(child, SIGKILL);
}

TEST_F(Processes, SocksProofThroughTheCore) {
  test::ProbeTargetPeer reachable;
  test::ProbeTargetPeer silent(test::ProbeTargetPeer::Answer::silent);
  int closed = free_port();
  ASSERT_TRUE(cores._spawn_xray().ok);
  ASSERT_TRUE(cores._wait_for_ports());

  json settings = {
      {"socks_probe_targets",
       {"127.0.0.1:" + std::to_string(closed), "127.0.0.1:" + std::to_string(reachable.port())}}};
  Probes probes(state, ProbePlatform::real(), Endpoints::from_settings(settings));
  EXPECT_TRUE(probes._probe_socks());  // 05 for the first target, 00 for the second

  EXPECT_GE(reachable.hellos(), 1);

  // A closed target and one that accepts and says nothing: the core's "succeeded" is no proof.
  for (int port : {closed, silent.port()}) {
    json unreachable = {{"socks_probe_targets", {"127.0.0.1:" + std::to_string(port)}}};
    EXPECT_FALSE(Probes(state, ProbePlatform::real(), Endpoints::from_settings(unreachable))
                     ._probe_socks("", 443, 1.0))
        << port;
  }

  cores._kill_xray();
  core.set_mode("socks-refuse");
  ASSERT_TRUE(cores._spawn_xray().ok);
  ASSERT_TRUE(cores._wait_for_ports());
  EXPECT_FALSE(probes._probe_socks());
  cores._kill_xray();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probes._probe_socks());  // nothing on the port: one attempt, no waiting
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
}  // namespace korvi::engine
