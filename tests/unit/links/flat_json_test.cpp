#include "nodes/flat_json.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "app/json.h"
#include "app/json_read.h"
#include "app/text.h"
#include "nodes/json_error.h"

namespace korvi {

using app::json, app::parse_json, app::utf8_valid;
using nodes::FlatCut, nodes::flat_cut_error, nodes::json_error_text, nodes::read_flat_object,
    nodes::read_plain_string;
namespace {

std::string full_reader_error(const std::string& text) {
  try {
    const json parsed = json::parse(text);
    return parsed.is_discarded() ? "(discarded)" : "(no error)";
  } catch (const json::parse_error& e) {
    return json_error_text(e);
  }
  return "(no error)";
}

// A body cut anywhere: where the flat reader names the cut, its message must be the full
// reader's, line and column included; every kind of cut must turn up.
TEST(FlatJson, CutBodiesGiveTheFullReadersMessage) {
  const std::string bodies[] = {
      R"({"v": "2", "ps": "Узел 1", "add": "vm.example.net", "port": 443, "id": "x", "tls": true, "n": null})",
      "{\n  \"add\" :\t\"a\\\"b\\\\c\\/d\\n\",\r\n  \"port\": \"443\",\n  \"aid\": -12, \"ok\": false\n}",
      R"(  {"a":"","b":0,"c":"😀"}  )",
  };
  std::set<FlatCut> seen;
  std::string message = "текст прошлого разбора";  // one buffer for all: each message replaces the last
  for (const std::string& body : bodies) {
    for (std::size_t n = 0; n <= body.size(); ++n) {
      const std::string cut_text = body.substr(0, n);
      if (!utf8_valid(cut_text)) continue;  // bodies are made valid UTF-8 before they are read
      FlatCut cut = FlatCut::none;
      if (read_flat_object(cut_text, &cut) || cut == FlatCut::none) continue;
      seen.insert(cut);
      flat_cut_error(cut_text, cut, message);
      EXPECT_EQ(message, full_reader_error(cut_text)) << cut_text;
    }
  }
  EXPECT_EQ(seen, (std::set<FlatCut>{FlatCut::value, FlatCut::key, FlatCut::separator, FlatCut::object_end,
                                     FlatCut::key_text, FlatCut::value_text}));
}

// Faults that are no cut are left to the full reader.
// A string's plain runs are found sixteen bytes at a time: an escape, a control character or the
// closing quote anywhere in a long text ends its run where the full reader's string would.
TEST(FlatJson, StringRunsEndAtEveryPlaceInALongText) {
  // ASCII, so that every place is between characters (the UTF-8 check is the caller's).
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789_abcdefghij";
  for (const std::string odd : {"\\n", "\\\"", "\\/", "\x01", "\"", "\\u0041", "\\q"}) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      const std::string line = "\"" + plain.substr(0, at) + odd + plain.substr(at) + "\"";
      const auto got = read_plain_string(line);
      std::optional<std::string> full;
      try {
        full = parse_json(line).get<std::string>();
      } catch (const std::exception&) {
      }
      if (got) {
        EXPECT_EQ(got, full) << line;  // what it reads, it reads as the full reader does
      } else {
        // Left to the full reader: only \u escapes and what is not a string at all.
        EXPECT_TRUE(odd == "\\u0041" || !full) << line;
      }
    }
  }
}

TEST(FlatJson, OtherFaultsAreNoCut) {
  for (const std::string text : {R"({"a": "b"} x)", R"({"a": [1]})", R"({"a": 1.5})", R"({"a": tru)",
                                 R"({"a": -)", R"({"a": "b\)", "{\"a\": \"b\x01\"}", R"({"a\u0062": 1})",
                                 "\xEF\xBB\xBF{}", "[1", R"({"a": 12345678901234567890})"}) {
    FlatCut cut = FlatCut::value;
    EXPECT_FALSE(read_flat_object(text, &cut)) << text;
    EXPECT_EQ(cut, FlatCut::none) << text;
  }
}

}  // namespace
}  // namespace korvi
