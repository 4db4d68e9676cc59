/*
 * Runs korvi-cli through the shell and hands back its exit code and output. The fixture sends the
 * three standard streams through files in its scratch folder and reads the results into a
 * CliResult once the command ends. Each run reuses the same file names, so runs in one fixture
 * must not overlap.
 */
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi::test {

struct CliResult {
  int code = -1;
  std::string out;
  std::string err;
};

template <class Pred>
bool eventually_true(Pred pred, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the deadline, so even a zero timeout tests pred once.
  return pred();
}

inline std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  // A single quote cannot be escaped inside single quotes, so it closes the string, adds \' and
  // reopens it: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// korvi-cli in a scratch data directory, with its per-user folders inside the scratch folder too.
class CliFixture : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return dir.path() / "data"; }
  void SetUp() override { std::filesystem::create_directories(data()); }
  std::string env_prefix() const {
    const std::string share = shell_quoted((dir.path() / "share").string());
    return "HOME=" + shell_quoted(dir.path().string()) + " XDG_DATA_HOME=" + share +
           " LOCALAPPDATA=" + share + " ";
  }
  // Runs korvi-cli --data-dir DATA args..., input on standard input.
  CliResult run(const std::vector<std::string>& args, const std::string& input = "") const {
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // shell opens it.
    std::ofstream(dir.path() / "in.txt", std::ios::binary) << input;
    std::string cmd =
        env_prefix() + shell_quoted(KORVI_CLI_PATH) + " --data-dir " + shell_quoted(data().string());
    for (const auto& a : args) cmd += " " + shell_quoted(a);
    cmd += " < " + shell_quoted((dir.path() / "in.txt").string()) + " > " +
           shell_quoted((dir.path() / "out.txt").string()) + " 2> " +
           shell_quoted((dir.path() / "err.txt").string());
    cmd = "{ " + cmd + "; }; echo $? > " + shell_quoted((dir.path() / "rc.txt").string());
    CliResult r;
    // This status is that of the trailing echo, not of korvi-cli; on failure code stays -1.
    if (std::system(cmd.c_str()) != 0) return r;
    r.code = std::stoi("0" + read_file(dir.path() / "rc.txt"));
    r.out = read_file(dir.path() / "out.txt");
    r.err = read_file(dir.path() / "err.txt");
    return r;
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(data() / name, std::ios::binary) << text;
  }
  std::string app_log() const { return read_file(data() / "app.log"); }

  TempDir dir;
};

}  // namespace korvi::test
