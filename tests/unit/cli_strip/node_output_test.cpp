/*
 * Compares the text from text_line and node_line with what dump_line gives for the same JSON
 * value, byte for byte.
 */
#include "cli/node_output.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/cli.h"

namespace korvi::cli {

using app::json;
using nodes::ServerNode;
namespace {

TEST(NodeLine, SameBytesAsTheLibrarysWriter) {
  // Besides escapes and control characters there is ill-formed UTF-8: a lead byte with nothing
  // after it and an encoded surrogate. The explicit lengths keep the zero byte inside the text,
  // where a plain literal would end at it.
  const std::string odd_texts[] = {"plain",
                                   "",
                                   "Узел 🇩🇪",
                                   "q\"b\\s/",
                                   "\n\t\r\b\f",
                                   std::string("\x01\x1f\x7f", 3),
                                   std::string("nul\0x", 5),
                                   "bad\xff\xfe",
                                   "cut\xd0",
                                   "\xed\xa0\x80"};
  std::vector<json> nodes;
  for (const auto& t : odd_texts) nodes.push_back(json{{"name", t}, {"ip", "a"}, {"port", 443}});
  nodes.push_back(json::object());
  // The first number is the largest unsigned 64-bit value, which would come out negative through a
  // signed type; -0.0 has to keep its sign.
  nodes.push_back(json{{"port", -1},
                       {"a", 18446744073709551615u},
                       {"b", 9223372036854775807u},
                       {"c", 1.5},
                       {"d", -0.0},
                       {"e", 1e300},
                       {"f", nullptr},
                       {"g", true},
                       {"h", false}});
  nodes.push_back(json{{"host", json::array({"x", 1, json{{"y", "ё"}}})}, {"o", json::object()}});
  nodes.push_back(json{{"ключ", "v"}, {"ip", "a"}});         // a key outside ASCII
  nodes.push_back(json{{"a\"q", 1}, {"t\tb", 2}, {"", 3}});  // keys that need escapes, an empty one
  for (const auto& t : odd_texts) EXPECT_EQ(text_line(t), dump_line(json(t))) << dump_line(json(t));
  for (const json& value : nodes) {
    // A field lost, reordered or altered on the way through ServerNode would fail here too.
    const ServerNode node(value);
    EXPECT_EQ(node_line(node), dump_line(value)) << dump_line(value);
  }
}

}  // namespace
}  // namespace korvi::cli
