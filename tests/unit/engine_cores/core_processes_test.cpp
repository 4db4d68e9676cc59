/*
 * Tests how CoreProcesses finds, starts, stops and waits for the xray and sing-box processes, with
 * process table, listeners, spawner and TCP connector all faked. Logs and configs live in one
 * temporary directory and the core programs in another, and SetUp registers both before the object
 * is built. The running cores are held in state, so tests plant a FakeChild there or check that
 * the pointer has been cleared.
 */
#include "engine/core_processes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/environment.h"
#include "app/log.h"
#include "platform/executable_name.h"
#include "platform/fake/net_fake.h"
#include "platform/fake/process_fake.h"
#include "platform/path_text.h"
#include "test_support/files.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace korvi::engine {

using app::set_data_dir, app::set_resource_base;
using nodes::AppState;
namespace {

using platform::ProcessInfo;
using platform::fake::FakeChild;

class Cores : public ::testing::Test {
 protected:
  test::TempDir data, resources;
  AppState state;
  platform::fake::FakeSpawner spawner;
  platform::fake::FakeProcessTable table;
  platform::fake::FakeListenerTable listeners;
  platform::fake::FakeTcpConnector net;
  // Built from resources, which must therefore stay declared above it. Only the path matters, as
  // the tests never create this file.
  std::filesystem::path singbox = resources.path() / "sing-box";
  std::unique_ptr<CoreProcesses> cores;

  void SetUp() override {
    set_data_dir(data.path());
    set_resource_base(resources.path());
    cores = std::make_unique<CoreProcesses>(state, CorePlatform{spawner, table, listeners, net},
                                            CoreFiles{singbox});
  }
  // The resource base is set through a free function and would outlive the fixture, still naming a
  // deleted directory.
  void TearDown() override { set_resource_base({}); }
  std::string app_log() { return test::read_file(data.path() / "app.log"); }
};

TEST_F(Cores, OrphanSweepKillsOnlyOurCores) {
  const auto mine = platform::ProcessOwner::same_user, theirs = platform::ProcessOwner::other_user,
             unknown = platform::ProcessOwner::unknown;
  const std::string xray = (resources.path() / platform::executable_name("xray")).string();
  std::ofstream(xray) << "";  // the shipped core, found before any on PATH
  // An xray is killed only if it listens on one of our ports, belongs to the same user, and has
  // either our path or an unreadable one. For sing-box no port is needed, and the path decides
  // over the name: 108 goes despite "sing-boxer" because its path reduces to ours, while 106
  // stays. An unknown owner with no path spares xray 110 but not sing-box 107.
  table.processes = {
      {101, "xray", xray, mine},                   // on our SOCKS port: an orphan of ours
      {102, "Xray-core", "", mine},                // on our HTTP port, path unreadable
      {103, "python3", "/usr/bin/python3", mine},  // a foreign program on our port
      {104, "xray", xray, mine},                   // our Xray on other ports
      {105, "sing-box", singbox.string(), mine},   // our sing-box
      {106, "sing-box", "/opt/elsewhere/sing-box", mine},
      {107, "sing-box", "", unknown},  // path unreadable (elevated): taken as ours
      {108, "sing-boxer", (resources.path() / "." / "sing-box").string(), mine},
      {109, "xray", xray, theirs},             // another user's copy of our core on our port
      {110, "xray", "", unknown},              // nobody can tell whose
      {111, "xray", "/opt/other/xray", mine},  // another installation's core on our port
      {112, "sing-box", singbox.string(), theirs},
      {113, "sing-box", "", theirs},
  };
  listeners.listeners = {{"127.0.0.1", 41088, 101}, {"::", 41089, 102},        {"127.0.0.1", 41089, 103},
                         {"127.0.0.1", 10808, 104}, {"127.0.0.1", 41088, 0},   {"", 41088, 106},
                         {"0.0.0.0", 41089, 109},   {"127.0.0.1", 41088, 110}, {"127.0.0.1", 41088, 111}};
  // This step looks at ports alone, so it still lists the foreign 103, 109 and 111. Sorting out
  // whose they are is left to the kill.
  EXPECT_EQ(cores->_pids_on_our_ports(), (std::set<int>{101, 102, 103, 109, 110, 111}));
  // One call sweeps both cores: 101 and 102 as xray, then 105, 107 and 108 as sing-box.
  cores->_kill_orphan_xray();
  // Sorted because the order of the kills is not part of the check.
  std::sort(table.killed.begin(), table.killed.end());
  EXPECT_EQ(table.killed, (std::vector<int>{101, 102, 105, 107, 108}));
  std::string log = app_log();
  EXPECT_NE(log.find("] Убит зависший xray.exe (pid=101)\n"), std::string::npos);
  EXPECT_NE(log.find("] Убит зависший sing-box (pid=107)\n"), std::string::npos);
  EXPECT_EQ(log.find("pid=103"), std::string::npos);

  table.enumeration_fails = true;
  cores->_kill_orphan_singbox();  // silent
}

TEST_F(Cores, KillXrayTakesTheProcessOnce) {
  // Terminate is tried first, and kill follows only because this child ignores it, hence one of
  // each.
  auto stubborn = std::make_shared<FakeChild>(200, /*ignores_terminate=*/true);
  state.xray_process = stubborn;
  cores->_kill_xray();
  EXPECT_EQ(state.xray_process, nullptr);
  EXPECT_EQ(stubborn->terminates, 1);
  EXPECT_EQ(stubborn->kills, 1);
  cores->_kill_xray();  // nothing left to stop
  EXPECT_EQ(stubborn->terminates, 1);

  // A child that has already exited is let go without being signalled.
  auto gone = std::make_shared<FakeChild>(201);
  gone->exit_now(0);
  state.xray_process = gone;
  cores->_kill_xray();
  EXPECT_EQ(gone->terminates, 0);
}

TEST_F(Cores, SpawnXrayMissingOrFailing) {
  test::TempDir no_programs;
  // The lookup falls back to PATH, so an xray installed on the test machine would otherwise be
  // found and the missing case never reached.
  test::ScopedEnv path("PATH", no_programs.path().string());  // no system core either
  auto r = cores->_spawn_xray();
  EXPECT_FALSE(r.ok);
  // rfind with position 0 is a prefix test, so the rest of the message may vary.
  EXPECT_EQ(r.error.rfind("Модуль " + platform::executable_name("xray") + " не найден", 0), 0u) << r.error;
  EXPECT_TRUE(spawner.requests.empty());

  const std::string xray = platform::executable_name("xray");
  std::ofstream(resources.path() / xray) << "#!/bin/sh\n";
  // Old text is planted so that the emptying can be seen even though this start fails.
  std::ofstream(data.path() / "xray.log") << "old run\n";
  spawner.fail_with = "Permission denied";
  r = cores->_spawn_xray();
  EXPECT_EQ(r.error, "Не удалось запустить ядро: Permission denied");
  EXPECT_EQ(state.xray_process, nullptr);
  EXPECT_EQ(test::read_file(data.path() / "xray.log"), "");  // emptied before each start

  spawner.fail_with.clear();
  r = cores->_spawn_xray();
  ASSERT_TRUE(r.ok);
  ASSERT_NE(state.xray_process, nullptr);
  // Refers into the spawner's list, so no further spawn may come before the last use of req.
  const auto& req = spawner.requests.back();
  EXPECT_EQ(req.executable, resources.path() / xray);
  EXPECT_EQ(req.args, (std::vector<std::string>{"run", "-c", path_text(data.path() / "xray_config.json")}));
  // The core runs in the resource directory while its config is in the data directory, so the
  // config argument has to be a full path.
  EXPECT_EQ(req.working_dir, resources.path());
  ASSERT_NE(req.output, nullptr);
  EXPECT_EQ(req.output->path(), data.path() / "xray.log");
}

TEST_F(Cores, SingboxKeepsItsLogUntilStopped) {
  std::ofstream(data.path() / "singbox.log") << "old run\n";
  spawner.fail_with = "Exec format error";
  auto r = cores->_spawn_singbox();
  EXPECT_EQ(r.error, "Не удалось запустить sing-box: Exec format error");
  EXPECT_TRUE(cores->singbox_log_open());  // stays open until the next stop
  EXPECT_EQ(test::read_file(data.path() / "singbox.log"), "");

  spawner.fail_with.clear();
  ASSERT_TRUE(cores->_spawn_singbox().ok);
  EXPECT_EQ(spawner.requests.back().working_dir, data.path());
  // Kept here because _stop_singbox clears the pointer in state, and the terminate count is read
  // afterwards.
  auto child = spawner.children.back();
  cores->_stop_singbox();
  EXPECT_FALSE(cores->singbox_log_open());
  EXPECT_EQ(state.singbox_process, nullptr);
  EXPECT_EQ(child->terminates, 1);
  EXPECT_TRUE(table.killed.empty());  // no sweep here
}

TEST_F(Cores, PortProbes) {
  EXPECT_FALSE(cores->_ports_ready());
  EXPECT_FALSE(cores->_ports_busy());
  // With one of the two ports answering the pair is busy but not ready. Ready needs both, busy
  // needs only one.
  net.answer("127.0.0.1", 41089, 0.1);
  EXPECT_FALSE(cores->_ports_ready());
  EXPECT_TRUE(cores->_ports_busy());
  net.answer("127.0.0.1", 41088, 0.1);
  EXPECT_TRUE(cores->_ports_ready());
  EXPECT_TRUE(cores->_wait_for_ports(1.0));

  // Both ports still answer, so only the closing flag can make this wait fail.
  state._app_closing.set();
  EXPECT_FALSE(cores->_wait_for_ports(1.0));
  state._app_closing.clear();
  net.answer("127.0.0.1", 41088, std::nullopt);
  // A core that has exited will never open its port, so the wait must give up early. The limit
  // passed is 8.0, yet the call has to return within 200 ms.
  auto dead = std::make_shared<FakeChild>(300);
  dead->exit_now(1);
  state.xray_process = dead;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cores->_wait_for_ports(8.0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace korvi::engine
