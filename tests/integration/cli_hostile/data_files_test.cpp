/*
 * Runs the command-line program and checks what it leaves on disk and what it prints: the
 * permissions of new data, the report of a failed save, and the removal of control characters from
 * errors and answers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support/cli_runner.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;

class DataFiles : public test::CliFixture {};

TEST_F(DataFiles, NewDataDirectoryAndServersFileAreOwnerOnly) {
  // The directory has to be gone first, so that the run creates it and its permissions are the
  // program's own.
  fs::remove_all(data());
  test::CliResult r = run({"nodes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(data() / "servers.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DataFiles, DataDirectoryThatCannotBeMadeIsToldOnStderr) {
  fs::remove_all(data());
  // A plain file at the directory's path makes creating the directory fail.
  test::write_file(data(), "a file where the folder should be");
  test::CliResult r = run({"nodes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Не удалось сохранить servers.json: "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"index\":0"), std::string::npos) << r.out;  // the nodes are still listed
}

TEST_F(DataFiles, WhatReachesTheTerminalHasNoControlCharacters) {
  test::CliResult r = run({"\x1b]0;title\x07\x1b[31mbad\r"});
  EXPECT_EQ(r.code, 2);
  // Only the control characters go: the escape, bell and carriage return bytes vanish while the
  // printable rest of each sequence stays, as in "]0;title[31mbad".
  EXPECT_NE(r.err.find("korvi-cli: неизвестная команда ]0;title[31mbad\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find_first_of("\x1b\x07\r"), std::string::npos);
}

TEST_F(DataFiles, BatchAnswersKeepTheFilterToo) {
  // JSON escapes C0 controls but writes C1 ones (here U+009B, a terminal's CSI) as they are.
  const std::string link = "vless://5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab@h.example:443?type=tcp#a%C2%9B31mb";
  for (const bool jsonl : {false, true}) {
    test::CliResult r = jsonl ? run({"parse-link", "--jsonl"}, link + "\n") : run({"parse-link", link});
    ASSERT_EQ(r.code, 0) << r.err;
    // The name a%C2%9B31mb decodes to "a", U+009B, "31mb"; finding "a31mb" proves that just the
    // middle character was dropped and the name was not lost.
    EXPECT_NE(r.out.find("a31mb"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\xC2\x9B"), std::string::npos) << jsonl;
  }
}

}  // namespace
}  // namespace korvi
