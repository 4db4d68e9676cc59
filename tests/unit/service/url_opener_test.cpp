/*
 * Runs the default opener with a PATH chosen by the test, once with a script that records its
 * arguments and once with no xdg-open to find. open_url gives an empty optional on success and an
 * error text otherwise.
 */
#include "platform/url_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support/temp_dir.h"

namespace korvi::platform {
namespace {

// The real opener with a stand-in xdg-open found first on PATH.
class UrlOpenerTest : public ::testing::Test {
 protected:
  UrlOpenerTest() : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {}
  // The environment belongs to the whole process, so PATH is put back for later tests.
  ~UrlOpenerTest() override { setenv("PATH", old_path_.c_str(), 1); }
  std::string old_path_;
  test::TempDir tmp;
};

TEST_F(UrlOpenerTest, PassesTheUrlAsOneArgumentWithoutAShell) {
  auto out = tmp.path() / "args";
  auto script = tmp.path() / "xdg-open";
  // The script writes to a temporary name and renames it, so the waiting loop cannot find a
  // half-written file. It needs mv, which is why the system directories stay on PATH.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << ".tmp'\nmv '"
                        << out.string() << ".tmp' '" << out.string() << "'\n";
  chmod(script.c_str(), 0755);
  setenv("PATH", (tmp.path().string() + ":/usr/bin:/bin").c_str(), 1);

  // A shell would split this at the ampersand and run the substitutions; the expected count of 1
  // shows it arrived whole.
  const std::string url = "https://korvi.example.net/download?a=1&b=$(touch x);`id`";
  auto opener = make_default_url_opener();
  EXPECT_FALSE(opener->open_url(url).has_value());
  // Waits up to two seconds, as the script may still be running when open_url returns.
  for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "1|" + url + "|");
}

TEST_F(UrlOpenerTest, MissingOpenerIsReported) {
  setenv("PATH", tmp.path().c_str(), 1);  // no xdg-open anywhere
  auto opener = make_default_url_opener();
  auto error = opener->open_url("https://korvi.example.net/");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("xdg-open"), std::string::npos);
}

}  // namespace
}  // namespace korvi::platform
