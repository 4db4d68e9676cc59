// Children, the kill-on-close job, the single-instance mutex and the process table on the real system.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>

#include "platform/path_text.h"
#include "platform/process_table.h"
#include "platform/single_instance.h"
#include "test_support/temp_dir.h"
#include "windows/backends/helper.h"

namespace korvi {
namespace {

using test::eventually;
using test::read_bytes;
using test::run_helper;
using test::start_helper;

// Looks the pid up afresh on each call, so it can be polled through eventually.
bool alive(int pid) {
  auto& table = platform::default_process_table();
  return table.find(pid).has_value();
}

TEST(WindowsSpawn, ArgumentsReachTheChildIntactAndItsOutputGoesToTheFile) {
  test::TempDir dir;
  const auto work = dir.path() / text_path("рабочая папка");
  std::filesystem::create_directory(work);
  const auto log = dir.path() / text_path("вывод ядра.log");
  // Each one needs its own quoting rule to come back unchanged.
  const std::vector<std::string> args = {
      "Москва", "два слова", "кавычка\"внутри", "C:\\путь с пробелом\\", "tab\tвнутри", "\\\\server\\share\\",
      "\"\"",   "конец"};
  // The mode word comes first; the helper prints its working folder and then what follows "echo",
  // which is why expected starts with the folder.
  std::vector<std::string> call = {"echo"};
  call.insert(call.end(), args.begin(), args.end());

  std::string error;
  auto out = platform::open_output_file(log, true, &error);
  ASSERT_TRUE(out) << error;
  auto child = start_helper(call, out, work);
  ASSERT_TRUE(child);
  // The log is complete only once the child has ended, so each read of it comes after a wait.
  ASSERT_TRUE(child->wait_for(30));
  EXPECT_EQ(child->exit_code(), 0);

  std::string expected = path_text(work) + "\n";
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(read_bytes(log), expected);

  // Appending keeps the earlier output; truncating starts the file afresh.
  auto more = start_helper({"echo", "ещё"}, platform::open_output_file(log, false), work);
  ASSERT_TRUE(more && more->wait_for(30));
  EXPECT_EQ(read_bytes(log), expected + path_text(work) + "\nещё\n");
  auto fresh = start_helper({"echo", "заново"}, platform::open_output_file(log, true), work);
  ASSERT_TRUE(fresh && fresh->wait_for(30));
  EXPECT_EQ(read_bytes(log), path_text(work) + "\nзаново\n");
}

TEST(WindowsSpawn, ExitCodesTerminationAndAMissingProgram) {
  auto seven = start_helper({"exit", "7"});
  ASSERT_TRUE(seven && seven->wait_for(30));
  EXPECT_FALSE(seven->is_running());
  EXPECT_EQ(seven->exit_code(), 7);

  // Sixty seconds is far longer than the checks take, so the child is still running when its
  // missing exit code and the short wait are tested.
  auto sleeper = start_helper({"sleep", "60"});
  ASSERT_TRUE(sleeper);
  EXPECT_TRUE(sleeper->is_running());
  EXPECT_FALSE(sleeper->exit_code().has_value());
  // A wait that runs out reports false and leaves the child running, so terminate still has
  // something to end.
  EXPECT_FALSE(sleeper->wait_for(0.2));
  sleeper->terminate();
  EXPECT_TRUE(sleeper->wait_for(30));
  EXPECT_FALSE(sleeper->is_running());

  test::TempDir dir;
  platform::SpawnRequest req;
  req.executable = dir.path() / "нет такого.exe";
  auto missing = platform::default_process_spawner().spawn(req);
  EXPECT_FALSE(missing.process);
  // rfind from position 0 tests for a prefix. Error 2 is Windows' "file not found"; the text after
  // it depends on the system language and is not compared.
  EXPECT_EQ(missing.error.rfind("[WinError 2] ", 0), 0u) << missing.error;
}

TEST(WindowsJob, ChildrenDieWithTheProgramButTheDetachedOneBreaksAway) {
  test::TempDir dir;
  const auto pids_file = dir.path() / "pids.txt";
  auto parent = start_helper({"job", path_text(pids_file)});
  ASSERT_TRUE(parent);
  // Stops waiting as soon as the helper has written its file or has ended early, so a helper that
  // failed to set up its job is reported by the next line with its exit code instead of after the
  // full timeout.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(pids_file) || !parent->is_running(); }));
  ASSERT_TRUE(parent->is_running()) << "the helper ended with " << parent->exit_code().value_or(-1);
  std::istringstream in(read_bytes(pids_file));
  // Zero means "not read": if the file does not hold two numbers, the checks below stop the test
  // before a bad pid is looked up or killed.
  int inside = 0;
  int outside = 0;
  in >> inside >> outside;
  ASSERT_GT(inside, 0);
  ASSERT_GT(outside, 0);
  EXPECT_TRUE(alive(inside));
  EXPECT_TRUE(alive(outside));

  // Killed, not ended: nothing of the program runs to clean up, only the job's close does.
  parent->kill();
  ASSERT_TRUE(parent->wait_for(30));
  // The system ends the job's members when the last handle to the job closes, which may come
  // slightly after the parent's own end, hence the polling.
  EXPECT_TRUE(eventually([&] { return !alive(inside); })) << "the child in the job outlived its parent";
  EXPECT_TRUE(alive(outside)) << "the detached child ended with the job";
  // Nothing else would end the detached child before its sixty seconds are up, so the test does it
  // by pid.
  platform::default_process_table().kill(outside);
  EXPECT_TRUE(eventually([&] { return !alive(outside); }));
}

TEST(WindowsSingleInstance, ASecondProcessSeesTheMutexHeld) {
  // The pid in the name keeps runs going on at the same time, and a real running program, from
  // holding the same mutex.
  const std::string name = "VPN_KORVI_test_" + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(run_helper({"mutex", name}), 0) << "free before anyone takes it";
  auto mine = platform::make_default_single_instance(name);
  ASSERT_TRUE(mine->single_instance_guard());
  EXPECT_TRUE(mine->single_instance_guard()) << "the holder asking again keeps it";
  // The helper answers 3 when another holder has the name and 0 when it could take it.
  EXPECT_EQ(run_helper({"mutex", name}), 3);
  // A second object is refused even inside the process that holds the mutex, so ownership belongs
  // to the object and not to the process.
  EXPECT_FALSE(platform::make_default_single_instance(name)->single_instance_guard());
  EXPECT_EQ(run_helper({"mutex", name + "_other"}), 0);
}

TEST(WindowsProcessTable, ListsFindsAndKillsAChild) {
  auto& table = platform::default_process_table();
  auto child = start_helper({"sleep", "60"});
  ASSERT_TRUE(child);
  auto all = table.list();
  ASSERT_TRUE(all);
  const auto it =
      std::find_if(all->begin(), all->end(), [&](const auto& p) { return p.pid == child->pid(); });
  ASSERT_NE(it, all->end());
  EXPECT_EQ(table.normalise_path(it->image_name), "korvi_win_helper.exe");
  EXPECT_EQ(table.normalise_path(it->exe_path), table.normalise_path(path_text(test::helper_exe())));
  EXPECT_EQ(it->owner, platform::ProcessOwner::same_user);
  auto self = table.find(static_cast<int>(GetCurrentProcessId()));
  ASSERT_TRUE(self);
  EXPECT_FALSE(self->exe_path.empty());
  EXPECT_EQ(self->owner, platform::ProcessOwner::same_user);

  EXPECT_TRUE(table.kill(child->pid()));
  EXPECT_TRUE(child->wait_for(30));
  EXPECT_TRUE(eventually([&] { return !table.find(child->pid()); }));
  // The child object still holds the process open, so its number cannot name another process yet.
  EXPECT_FALSE(table.kill(child->pid()));
}

TEST(WindowsProcessTable, PathsCompareWithoutCaseOrSeparatorDifferences) {
  auto& table = platform::default_process_table();
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Each pair is compared after normalising. In the second, "AppData\\.." cancels out, leaving
  // users\пётр\core on both sides; the third needs case folding beyond ASCII. "core" and "core2"
  // guard against treating a shared prefix as equal.
  const Case cases[] = {
      {"C:\\Program Files\\VPN KORVI\\xray.exe", "c:/program files/vpn korvi/XRAY.EXE", true},
      {"C:\\Users\\Пётр\\AppData\\..\\Core\\sing-box.exe", "c:\\users\\пётр\\core\\SING-BOX.EXE", true},
      {"C:\\ДАННЫЕ\\xray.exe", "C:\\данные\\xray.exe", true},
      {"C:\\core\\xray.exe", "C:\\core2\\xray.exe", false},
      {"C:\\core\\xray.exe", "D:\\core\\xray.exe", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table.normalise_path(c.a) == table.normalise_path(c.b), c.same) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace korvi
