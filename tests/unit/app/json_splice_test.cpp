#include "app/json_splice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvi {

using app::dump_with_list, app::json;
namespace {

json node(const std::string& ip) {
  json n = json::object();
  n["ip"] = ip;
  n["port"] = 443;
  n["name"] = "Узел \"один\"\n\xff";  // escaped, non-ASCII kept, invalid UTF-8 replaced
  n["nested"] = {{"servers", json::array()}, {"list", {1, 2.5, nullptr}}, {"empty", json::object()}};
  return n;
}

// The spliced text must be byte for byte what the record with the list inside would dump to.
TEST(JsonSplice, SameTextAsTheRecordWithTheListInside) {
  const std::vector<std::vector<json>> lists = {{}, {node("1.1.1.1")}, {node("1.1.1.1"), node("2.2.2.2")}};
  std::vector<json> records;
  // servers first, in the middle (behind a nested member of the same name) and last.
  records.push_back(json::parse(R"({"servers": [], "mode": "tun"})"));
  records.push_back(json::parse(R"({"a": {"servers": []}, "servers": [], "z": [1, {"servers": []}]})"));
  records.push_back(json::parse(R"({"a": "x\ny", "servers": []})"));
  for (const auto& record : records) {
    for (const auto& list : lists) {
      json whole = record;
      whole["servers"] = list;
      std::string text;
      std::size_t pieces = 0;
      dump_with_list(record, "servers", list, [&](std::string_view p) {
        text.append(p);
        ++pieces;
      });
      EXPECT_EQ(text, whole.dump(4, ' ', false, json::error_handler_t::replace)) << record.dump();
      EXPECT_GT(pieces, list.size());  // written node by node, not as one text
    }
  }
}

}  // namespace
}  // namespace korvi
