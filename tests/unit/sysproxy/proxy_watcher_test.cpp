/*
 * Covers the watch process that cleans up the system proxy when the main program dies, and the
 * ProxyWatcher that launches it. The two sides talk through a pipe: a line "done" means an orderly
 * end and nothing is touched, while end of input without it means a crash. After a crash the watch
 * waits for the ports to close, up to a limit, and restores the proxy if it is still the program's
 * own. The watch loop runs here on string streams, and the launcher is a fake that records command
 * lines and sent text.
 */
#include "sysproxy/proxy_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>

#include "app/line_reader.h"
#include "platform/fake/detached_process_fake.h"
#include "platform/fake/internet_settings_memory.h"
#include "platform/path_text.h"
#include "sysproxy_fixture.h"

namespace korvi {

using app::json, app::read_capped_line, app::set_data_dir;
using sysproxy::ProxyItem, sysproxy::ProxySettings, sysproxy::ProxyValues, sysproxy::ProxyWatcher,
    sysproxy::WatchOptions, sysproxy::run_proxy_watch;
namespace {

using platform::FakeDetachedLauncher;
using platform::MemoryInternetSettings;

// Starts each test in the middle of a session: the corporate proxy is saved in the backup and the
// program's proxy is active. user_ is taken before enable(), so it is what a restore must return.
class ProxyWatcherTest : public test::SysproxyTest {
 protected:
  void SetUp() override {
    // Has to run first, because it sets the data directory where enable() below writes the backup.
    SysproxyTest::SetUp();
    store_.put("ProxyEnable", ProxyItem{json(1), json(4)});
    store_.put("ProxyServer", ProxyItem{json("proxy.corp.example:3128"), json(1)});
    user_ = store_.read();
    ASSERT_EQ(proxy_.enable(), std::nullopt);
  }
  // Shortens the waits so that a test which runs into the port limit costs 300 ms.
  WatchOptions fast() const {
    WatchOptions o;
    o.port_wait = std::chrono::milliseconds(300);
    o.poll = std::chrono::milliseconds(5);
    return o;
  }
  MemoryInternetSettings store_;
  ProxySettings proxy_{store_};
  ProxyValues user_;
};

// False means that no restore was made. The last line counts even without a newline, a trailing
// carriage return is ignored, and unknown lines are skipped.
TEST_F(ProxyWatcherTest, DoneEndsTheWatchWithoutTouchingAnything) {
  for (const char* input : {"done\n", "done", "done\r\n", "noise\ndone\n"}) {
    std::istringstream in(input);
    EXPECT_FALSE(run_proxy_watch(in, proxy_, fast())) << input;
    EXPECT_TRUE(proxy_.is_ours());
  }
}

// Hands out a line of `size` bytes without ever holding it, then the rest.
class LongLineBuf : public std::streambuf {
 public:
  LongLineBuf(std::size_t size, std::string rest) : left_(size), rest_(std::move(rest)) {
    std::fill(std::begin(chunk_), std::end(chunk_), 'd');
  }

 protected:
  // Refills the same 64 KB chunk until the count runs out, so the 32 MB line takes 512 refills and
  // no more memory. The rest is handed out once, and after that comes end of file.
  int_type underflow() override {
    if (left_ > 0) {
      std::size_t n = std::min(left_, sizeof chunk_);
      left_ -= n;
      setg(chunk_, chunk_, chunk_ + n);
      return traits_type::to_int_type(chunk_[0]);
    }
    if (!rest_given_) {
      rest_given_ = true;
      setg(rest_.data(), rest_.data(), rest_.data() + rest_.size());
      // An empty rest has no first character to return, so it falls through to end of file.
      if (!rest_.empty()) return traits_type::to_int_type(rest_[0]);
    }
    return traits_type::eof();
  }

 private:
  std::size_t left_;
  std::string rest_;
  bool rest_given_ = false;
  char chunk_[1 << 16];
};

// The newline that ends the long line is the first byte of the rest. The reader must discard
// everything past 64 characters up to that newline, or the leftover would be taken for the next
// line; the capacity check shows that the string never grew with the input. The final "last" has
// no newline and still counts as a line.
TEST(CappedLine, AnOverlongLineKeepsOnlyTheCapAndTheNextLineIsWhole) {
  LongLineBuf buf(std::size_t(32) << 20, "\ndone\r\nlast");  // a 32 MB line first
  std::istream in(&buf);
  std::string line;
  bool too_long = false;
  ASSERT_TRUE(read_capped_line(in, line, 64, &too_long));
  EXPECT_TRUE(too_long);
  EXPECT_EQ(line, std::string(64, 'd'));
  EXPECT_LE(line.capacity(), 1024u);
  ASSERT_TRUE(read_capped_line(in, line, 64, &too_long));
  EXPECT_FALSE(too_long);
  EXPECT_EQ(line, "done");
  ASSERT_TRUE(read_capped_line(in, line, 64, &too_long));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(read_capped_line(in, line, 64, &too_long));
}

TEST_F(ProxyWatcherTest, AnOverlongLineIsNoiseAndDoneAfterItStillEndsTheWatch) {
  LongLineBuf buf(std::size_t(32) << 20, "\ndone\n");
  std::istream in(&buf);
  EXPECT_FALSE(run_proxy_watch(in, proxy_, fast()));
  EXPECT_TRUE(proxy_.is_ours());
  // "done" followed by more on the same line is not "done".
  std::istringstream glued("done" + std::string(100, ' ') + "\n");
  // The first watch left the proxy active, so this one has something to restore. The 100 trailing
  // spaces are not trimmed away, the input ends with no valid "done", and true reports the
  // restore.
  EXPECT_TRUE(run_proxy_watch(glued, proxy_, fast()));
}

TEST_F(ProxyWatcherTest, PipeClosedWithoutDoneRestoresAfterThePortsClose) {
  int polls = 0;
  WatchOptions o = fast();
  o.ports_open = [&] {
    ++polls;
    // The core is still going down for a few polls; the restore must wait for it.
    EXPECT_TRUE(proxy_.is_ours());
    // Open on polls 1 to 3 and closed on the fourth, which is why exactly four polls are expected.
    return polls < 4;
  };
  std::istringstream in("");
  EXPECT_TRUE(run_proxy_watch(in, proxy_, o));
  EXPECT_EQ(polls, 4);
  EXPECT_EQ(store_.read(), user_);
  EXPECT_FALSE(std::filesystem::exists(backup()));
  EXPECT_NE(app_log().find("Настройки прокси восстановлены после аварийного завершения программы."),
            std::string::npos);
}

TEST_F(ProxyWatcherTest, PortsThatStayOpenDelayTheRestoreOnlyUpToTheLimit) {
  WatchOptions o = fast();
  o.ports_open = [] { return true; };
  // An unfinished line that is not "done" is treated like a closed pipe.
  std::istringstream in("partial");
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_proxy_watch(in, proxy_, o));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, o.port_wait);
  EXPECT_EQ(store_.read(), user_);
}

TEST_F(ProxyWatcherTest, ValuesNoLongerOursAreLeftAlone) {
  // Restoring first removes both the program's values and the backup. The user's later change must
  // then survive the end of the pipe, and false says that nothing was restored.
  ASSERT_TRUE(proxy_.restore().from_backup);
  store_.put("ProxyServer", ProxyItem{json("changed.by.user:8080"), json(1)});
  const ProxyValues now = store_.read();
  std::istringstream in("");
  EXPECT_FALSE(run_proxy_watch(in, proxy_, fast()));
  EXPECT_EQ(store_.read(), now);
}

TEST(ProxyWatcherStart, SpawnsTheWatchCommandAndSaysDoneOnStop) {
  test::TempDir dir;
  set_data_dir(dir.path());
  FakeDetachedLauncher launcher;
  // Absolute on every system; the data folder has a space and Cyrillic letters.
  const std::filesystem::path cli = dir.path() / "korvi-cli";
  const std::filesystem::path data = dir.path() / text_path("данные u");
  {
    // The inner scope matters: its end destroys the watcher while the third launch is still
    // running, and the checks on the closed pipe below depend on that.
    ProxyWatcher watcher(launcher);
    ASSERT_EQ(watcher.start(cli, data, "gnome"), std::nullopt);
    EXPECT_TRUE(watcher.running());
    // A second session's start releases the first watcher.
    ASSERT_EQ(watcher.start(cli, data, "registry"), std::nullopt);
    watcher.stop();
    EXPECT_FALSE(watcher.running());
    // A second stop does nothing more; the record for the second launch holds a single "done".
    watcher.stop();
    ASSERT_EQ(watcher.start(cli, dir.path(), "file"), std::nullopt);
  }
  auto l = launcher.launches();
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0].executable, cli);
  EXPECT_EQ(l[0].args, (std::vector<std::string>{"--data-dir", path_text(data), "--proxy-store", "gnome",
                                                 "sysproxy", "watch"}));
  // For "registry" the store option is left off the command line, unlike "gnome" above.
  EXPECT_EQ(l[1].args, (std::vector<std::string>{"--data-dir", path_text(data), "sysproxy", "watch"}));
  EXPECT_EQ(l[0].sent, "done\n");
  EXPECT_EQ(l[1].sent, "done\n");
  // Dropped without stop (the program going down): the pipe just closes.
  EXPECT_TRUE(l[2].closed);
  EXPECT_EQ(l[2].sent, "");

  // A launch that fails hands the system's message back to the caller, logs it and leaves the
  // watcher not running.
  launcher.fail_next("Нет такого файла или каталога");
  ProxyWatcher watcher(launcher);
  EXPECT_EQ(watcher.start(dir.path() / "nowhere" / "korvi-cli", dir.path(), "gnome"),
            "Нет такого файла или каталога");
  EXPECT_FALSE(watcher.running());
  EXPECT_NE(test::SysproxyTest::read(dir.path() / "app.log")
                .find("Не удалось запустить сторож системного прокси: Нет такого файла или каталога"),
            std::string::npos);
}

}  // namespace
}  // namespace korvi
