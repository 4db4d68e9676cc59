/*
 * Holds the JSON reader to the library's behaviour by parsing each text with both and comparing
 * the dumps or, for refused texts, the exception's words and id. parse_json throws where
 * parse_json_or_discarded returns a discarded value. Nesting past a limit is refused by the reader
 * itself, with a message of its own. Reading a file's bytes is tested apart from parsing.
 */
#include "app/json_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace korvi {

using app::JSON_MAX_DEPTH, app::JSON_TOO_DEEP, app::json, app::parse_json, app::parse_json_or_discarded,
    app::read_file_bytes;
namespace {

std::string many_members(int count, bool repeat) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
  // With 40 members both k3 and k35 are repeats; with 5, k35 is a new key and only k3 repeats. k3
  // comes twice here, so a key given three times is covered too.
  if (repeat) text += R"("k3": "again", "k35": {"x": [1]}, "k3": [true], )";
  return text + R"("last": null})";
}

// The reader must give exactly the library's value (order, repeated keys, numbers, texts) and,
// for a broken text, the library's exception with its words.
TEST(JsonRead, SameValueAndErrorsAsTheLibrary) {
  const std::vector<std::string> texts = {
      R"({"servers": [{"ip": "1.1.1.1", "port": 443}, {"ip": "2.2.2.2"}], "mode": "tun", "turbo": false})",
      R"({"b": 1, "a": 2, "b": {"x": 1}, "c": [], "d": {}})",
      R"([1, -2, 3.5e3, 18446744073709551615, -9223372036854775808, "Узел \"один\"\n", null, [[[]]]])",
      R"("just a text")",
      "  42  ",
      many_members(40, false),
      many_members(40, true),
      many_members(5, true),
      // broken
      "",
      "{",
      R"({"a": 1,})",
      R"({"a" 1})",
      "[1, 2] trailing",
      R"({"a": "\ud800"})",
      "{\"a\": \"\x01\"}",
      "nul",
      "[1e400]",
  };
  for (const auto& text : texts) {
    // The library goes first and sets the standard; an error text left empty means that it
    // accepted the input.
    std::string expected_error;
    int expected_id = 0;
    json expected;
    try {
      expected = json::parse(text);
    } catch (const json::exception& e) {
      expected_error = e.what();
      expected_id = e.id;
    }
    if (expected_error.empty()) {
      json got = parse_json(text);
      EXPECT_EQ(got.dump(), expected.dump()) << text;
      EXPECT_EQ(parse_json_or_discarded(text).dump(), expected.dump()) << text;
      continue;
    }
    try {
      parse_json(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const json::exception& e) {
      EXPECT_EQ(e.what(), expected_error) << text;
      EXPECT_EQ(e.id, expected_id) << text;
    }
    EXPECT_TRUE(parse_json_or_discarded(text).is_discarded()) << text;
  }
}

TEST(JsonRead, NestingPastTheLimitIsRefusedBeforeParsing) {
  // One bracket more than the limit must fail, exactly the limit must pass.
  const std::string deep = std::string(JSON_MAX_DEPTH + 1, '[') + std::string(JSON_MAX_DEPTH + 1, ']');
  const std::string within = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
  try {
    // The limit is reported as std::runtime_error, which the library's exceptions do not derive
    // from, so an error from the library itself would escape the catch below and fail the test.
    parse_json(deep);
    ADD_FAILURE() << "deep text accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), JSON_TOO_DEEP);
  }
  EXPECT_TRUE(parse_json_or_discarded(deep).is_discarded());
  EXPECT_EQ(parse_json(within).dump(), json::parse(within).dump());
}

TEST(JsonRead, FileBytesWholeAtAnySize) {
  test::TempDir dir;
  // The largest is 196616 bytes, three times 65537 and 5 more. Size 0 checks that an empty file is
  // read as a success.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, std::size_t{65537 * 3 + 5}}) {
    std::string bytes(size, '\0');
    // The pattern repeats every 251 bytes and 65536 leaves a remainder of 25, so a block shifted
    // by that size does not match by chance.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const auto path = dir.path() / ("f" + std::to_string(size));
    // The unnamed stream closes at the end of the statement, so the bytes are written out before
    // the read.
    std::ofstream(path, std::ios::binary) << bytes;
    std::string error;
    auto got = read_file_bytes(path, error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(*got, bytes) << size;
  }
  std::string error;
  // POSIX lets a folder be opened for reading, so the reader has to tell it apart, and it does so
  // with a fixed message.
  EXPECT_FALSE(read_file_bytes(dir.path(), error));
  EXPECT_EQ(error, "это папка, а не файл");
  EXPECT_FALSE(read_file_bytes(dir.path() / "missing", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace korvi
