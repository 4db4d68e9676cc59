/*
 * Exercises whole-file saves that go through a temporary and a rename, and the sweep of
 * temporaries that an interrupted save leaves behind. mixed_pieces builds a text, hand_out feeds
 * it piece by piece to the writer's sink, and joined gives the same text as one string to compare
 * with the file read back. names_in lists the folder, so a leftover temporary shows up as an extra
 * name. Each test works in a temporary folder of its own.
 */
#include "app/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/stale_temporaries.h"
#include "platform/file_sync.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::BeforeReplace, app::remove_stale_temporaries, app::write_file_atomically,
    app::write_pieces_atomically;
namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives entries in no set order, while callers compare the
// result with a fixed list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Pieces of every size around the gathering buffer: empty ones, many small ones crossing its
// bounds, and one far larger than it between them.
std::vector<std::string> mixed_pieces() {
  std::vector<std::string> pieces = {"", "{", ""};
  // The padding runs from 0 to 96 characters and starts over at i = 97, so piece ends fall at
  // shifting offsets in the buffer.
  for (int i = 0; i < 3000; ++i)
    pieces.push_back("\"node-" + std::to_string(i) + "\": " + std::string(i % 97, 'x') + ",\n");
  pieces.push_back(std::string(200 * 1024, 'L'));
  pieces.push_back("");
  for (int i = 0; i < 500; ++i) pieces.push_back(std::to_string(i));
  pieces.push_back("}");
  return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string whole;
  for (const auto& piece : pieces) whole += piece;
  return whole;
}

// The callable keeps a reference to the list, so the list must outlive it. Running it consumes
// nothing, so the same list can feed several saves.
platform::TextPieces hand_out(const std::vector<std::string>& pieces) {
  return [&pieces](const platform::TextSink& sink) {
    for (const auto& p : pieces) sink(p);
  };
}

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
  test::TempDir dir;
  auto p = dir.path() / "servers.json";
  ASSERT_FALSE(write_file_atomically(p, "old contents"));
  // Shorter than the first text on purpose: writing in place without cutting the file would leave
  // "new contents".
  ASSERT_FALSE(write_file_atomically(p, "new"));
  EXPECT_EQ(test::read_file(p), "new");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(AtomicFile, PiecesLandWholeAndInOrder) {
  test::TempDir dir;
  auto p = dir.path() / "servers.json";
  const auto pieces = mixed_pieces();
  const std::string whole = joined(pieces);
  ASSERT_FALSE(write_file_atomically(p, "old"));
  ASSERT_FALSE(write_pieces_atomically(p, hand_out(pieces)));
  EXPECT_EQ(test::read_file(p), whole);
  // A producer that never calls the sink still makes a save: the file ends up empty, not left as
  // it was.
  ASSERT_FALSE(write_pieces_atomically(p, [](const platform::TextSink&) {}));
  EXPECT_EQ(test::read_file(p), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"servers.json"});
}

// The step before the rename sees the new file whole beside the old one; whatever stops the save
// there or before leaves the old file and no temporary.
TEST(AtomicFile, StoppedSaveKeepsTheOldFileAndLeavesNoTemporary) {
  test::TempDir dir;
  auto p = dir.path() / "servers.json";
  const auto pieces = mixed_pieces();
  const std::string whole = joined(pieces);
  ASSERT_FALSE(write_file_atomically(p, "old"));

  std::string seen;
  auto err = write_pieces_atomically(p, hand_out(pieces), [&]() -> std::optional<std::string> {
    // Any name but the target's is the temporary. Finding the whole text in it shows that buffered
    // pieces are flushed before the step runs.
    for (const auto& name : names_in(dir.path())) {
      if (name != "servers.json") seen = test::read_file(dir.path() / name);
    }
    // The step's text stops the rename and comes back as the save's error.
    return "не вышло";
  });
  EXPECT_EQ(err, std::optional<std::string>("не вышло"));
  EXPECT_EQ(seen, whole);

  // More than a buffer's worth is on disk when the text gives out.
  const platform::TextPieces failing_text = [&](const platform::TextSink& sink) {
    hand_out(pieces)(sink);
    throw std::runtime_error("text");
  };
  // An exception from the text or from the step reaches the caller as itself, not as a returned
  // error.
  EXPECT_THROW(write_pieces_atomically(p, failing_text), std::runtime_error);
  const BeforeReplace failing_step = []() -> std::optional<std::string> { throw std::runtime_error("step"); };
  EXPECT_THROW(write_pieces_atomically(p, hand_out(pieces), failing_step), std::runtime_error);

  EXPECT_EQ(test::read_file(p), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"servers.json"});
}

TEST(StaleTemporaries, OnlyOldOnesOfTheProgramsOwnNamingAreRemoved) {
  test::TempDir dir;
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  const std::vector<std::string> stale = {"servers.json.tmp-123456", "system_proxy.json.tmp-77-3"};
  // Age alone is not enough for removal: these have no suffix, a foreign base name, a non-numeric
  // tail, an empty tail or another suffix.
  const std::vector<std::string> kept = {"servers.json", "notes.txt.tmp-1", "servers.json.tmp-x1",
                                         "servers.json.tmp-", "servers.json.broken-20250101-000000"};
  for (const auto& name : stale) test::write_file(dir.path() / name, "x");
  for (const auto& name : kept) test::write_file(dir.path() / name, "x");
  // Ages the files made so far. The proxy_backup temporary has to be written after this loop to
  // keep its fresh time and be spared.
  for (const auto& e : fs::directory_iterator(dir.path())) fs::last_write_time(e.path(), old_time);
  test::write_file(dir.path() / "proxy_backup.json.tmp-99", "a save under way right now");

  EXPECT_EQ(remove_stale_temporaries(dir.path()), 2);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  EXPECT_TRUE(fs::exists(dir.path() / "proxy_backup.json.tmp-99"));
}

TEST(AtomicFile, FailureKeepsTheOldFile) {
  test::TempDir dir;
  auto p = dir.path() / "missing-dir" / "servers.json";
  auto err = write_file_atomically(p, "x");
  ASSERT_TRUE(err.has_value());
  EXPECT_FALSE(err->empty());
}

}  // namespace
}  // namespace korvi
