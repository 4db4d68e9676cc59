/*
 * Runs run_main against fakes for the job object and the single-instance guard, with the program's
 * own steps replaced by recording ones. Recorder notes the order of the steps and can make the
 * loop and the cleanup throw; the tests then compare that order, the exit code and the messages in
 * app.log. The fixture gives each test a fresh data folder, and with it a log of its own, and a
 * session through which fake instances see each other.
 */
#include "app/entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/environment.h"
#include "platform/fake/job_fake.h"
#include "platform/fake/single_instance_fake.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::EntrySteps, app::run_main, app::set_data_dir;
namespace {

namespace fs = std::filesystem;

std::string read_log(const fs::path& dir) {
  std::ifstream in(dir / "app.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Log lines without their time stamps.
std::vector<std::string> log_messages(const fs::path& dir) {
  // The stamp takes 22 characters: 19 for date and time, two brackets and a space. A line no
  // longer than that is kept whole.
  std::vector<std::string> out;
  std::istringstream in(read_log(dir));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.size() > 22 ? line.substr(22) : line);
  return out;
}

// The callables capture this, so the Recorder must stay in place and outlive the steps made from
// it.
struct Recorder {
  std::vector<std::string> steps;
  EntrySteps make(bool loop_throws = false, bool cleanup_throws = false) {
    EntrySteps s;
    s.construct = [this] { steps.push_back("construct"); };
    s.run_loop = [this, loop_throws] {
      steps.push_back("loop");
      if (loop_throws) throw std::runtime_error("окно упало");
      // Neither 0 nor 1, the codes run_main gives for a second instance and a failed loop, so a 7
      // coming out must be the loop's own result.
      return 7;
    };
    s.emergency_cleanup = [this, cleanup_throws] {
      steps.push_back("cleanup");
      if (cleanup_throws) throw std::runtime_error("ignored");
    };
    s.show_second_instance = [this](const std::string& text, const std::string& caption) {
      steps.push_back("message " + caption + " | " + text);
    };
    return s;
  }
};

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override { set_data_dir(dir.path()); }
  test::TempDir dir;
  std::shared_ptr<platform::FakeSingleInstance::Session> session =
      std::make_shared<platform::FakeSingleInstance::Session>();
};

TEST_F(EntryTest, StepsRunInOrderAndLogStartAndEnd) {
  const fs::path stale = dir.path() / "servers.json.tmp-42";
  std::ofstream(stale) << "half a save";
  // The sweep goes by age, so the file is set back an hour to count as abandoned.
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
  platform::FakeKillOnCloseJob job;
  job.result = false;  // a failed job changes nothing else
  platform::FakeSingleInstance instance(session, "m");
  Recorder r;
  EXPECT_EQ(run_main({job, instance}, r.make()), 7);
  EXPECT_EQ(job.calls, 1);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"construct", "loop", "cleanup"}));
  // The job failed, but this test sets no reason for it, and the log has no line about it.
  EXPECT_EQ(log_messages(dir.path()),
            (std::vector<std::string>{"Запуск VPN KORVI 1.6", "Завершение VPN KORVI"}));
  EXPECT_FALSE(fs::exists(stale));  // a save killed half-way in an earlier run
}

TEST_F(EntryTest, UnreachableJobIsLoggedAndTheProgramRunsOn) {
  platform::FakeKillOnCloseJob job;
  job.result = false;
  job.reason = "нет функции";
  platform::FakeSingleInstance instance(session, "m");
  Recorder r;
  EXPECT_EQ(run_main({job, instance}, r.make()), 7);
  // A failure that carries a reason does get a line, and it stands first in the log.
  EXPECT_EQ(log_messages(dir.path()).front(), "Job-объект недоступен: нет функции");
  EXPECT_EQ(r.steps.size(), 3u);
}

TEST_F(EntryTest, SecondInstanceShowsMessageAndDoesNothingElse) {
  // What a killed save of the running instance left is that instance's to clear, not ours.
  const fs::path stale = dir.path() / "servers.json.tmp-42";
  std::ofstream(stale) << "half a save";
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
  platform::FakeKillOnCloseJob job;
  platform::FakeSingleInstance first(session, "m");
  // Takes the name "m" in the shared session, so the second instance's guard finds it held.
  ASSERT_TRUE(first.single_instance_guard());
  platform::FakeSingleInstance second(session, "m");
  Recorder r;
  EXPECT_EQ(run_main({job, second}, r.make()), 0);
  EXPECT_TRUE(fs::exists(stale));
  EXPECT_EQ(r.steps,
            (std::vector<std::string>{
                "message VPN KORVI | VPN KORVI уже запущен.\nНайдите окно программы на панели задач."}));
  // The guard is settled before anything is logged, so a second start adds no line to the running
  // instance's log.
  EXPECT_FALSE(fs::exists(dir.path() / "app.log"));
}

TEST_F(EntryTest, FailuresInLoopAndCleanupStillEndTheRunCleanly) {
  platform::FakeKillOnCloseJob job;
  platform::FakeSingleInstance instance(session, "m");
  Recorder r;
  // The loop's exception becomes exit code 1 and one log line. Cleanup still runs, and its own
  // exception leaves no line, hence three lines in all.
  EXPECT_EQ(run_main({job, instance}, r.make(true, true)), 1);
  EXPECT_EQ(r.steps, (std::vector<std::string>{"construct", "loop", "cleanup"}));
  auto lines = log_messages(dir.path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Необработанная ошибка: окно упало");
  EXPECT_EQ(lines[2], "Завершение VPN KORVI");
}

}  // namespace
}  // namespace korvi
