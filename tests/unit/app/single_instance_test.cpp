/*
 * Checks the real lock behind the single-instance guard, both between objects in one process and
 * across a fork. The child takes a lock of its own, tries the one its parent holds, and reports
 * both answers through a pipe. The parent waits for the child to end before it claims the child's
 * lock.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support/temp_dir.h"

namespace korvi {
namespace {

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstProcessEnds) {
  test::TempDir dir;
  auto first = platform::make_default_single_instance("Korvi_Test_Mutex", dir.path());
  // Same name and directory but a separate object: the lock must conflict even inside one process.
  // The name is part of the key, so the third object below is independent.
  auto second = platform::make_default_single_instance("Korvi_Test_Mutex", dir.path());
  auto other = platform::make_default_single_instance("Another_Name", dir.path());
  EXPECT_TRUE(first->single_instance_guard());
  EXPECT_TRUE(first->single_instance_guard());  // asking again keeps the lock
  EXPECT_FALSE(second->single_instance_guard());
  EXPECT_TRUE(other->single_instance_guard());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Korvi_Test_Mutex.lock"));

  // Another process sees the lock too; once that process ends, its lock is gone.
  test::TempDir dir2;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    // Held until the child ends through _exit, which runs no destructors, so it is the system that
    // releases this lock.
    auto mine = platform::make_default_single_instance("Korvi_Test_Mutex", dir2.path());
    char ok = mine->single_instance_guard() ? '1' : '0';
    auto refused = platform::make_default_single_instance("Korvi_Test_Mutex", dir.path());
    char busy = refused->single_instance_guard() ? '1' : '0';
    char out[2] = {ok, busy};
    (void)!::write(fds[1], out, 2);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its write end, so a child that dies early gives end of file here instead
  // of a read that blocks forever.
  char got[2] = {};
  ASSERT_EQ(::read(fds[0], got, 2), 2);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(got[0], '1');
  EXPECT_EQ(got[1], '0');  // held by this process
  auto after = platform::make_default_single_instance("Korvi_Test_Mutex", dir2.path());
  EXPECT_TRUE(after->single_instance_guard());
}

TEST(SingleInstance, UnreachableLockRunsAnyway) {
  test::TempDir dir;
  // The directory does not exist, so no lock file can be created there; the guard then answers
  // true and lets the program start.
  auto guard = platform::make_default_single_instance("X", dir.path() / "missing");
  EXPECT_TRUE(guard->single_instance_guard());
}

}  // namespace
}  // namespace korvi
