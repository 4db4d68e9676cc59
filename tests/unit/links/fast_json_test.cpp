/*
 * Compares the fast JSON reader with the full one on random and hand-made texts, for single node
 * lines and for whole data files. The rule is one-sided: the fast reader may decline a text, but
 * when it accepts one, the full reader must accept it too and both must give the same result.
 * Nodes are compared field by field, including the kind each value is stored as. Counts of
 * accepted texts at the end keep a reader that declines everything from passing.
 */
#include "nodes/fast_json.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/json_read.h"

namespace korvi {

using app::json, app::parse_json;
using nodes::FastDataFile, nodes::FieldValue, nodes::ServerNode, nodes::fast_data_file, nodes::fast_flat_node,
    nodes::fast_json_available;
namespace {

// Everything a node's bytes say: each key, the kind its value is stored as, and the value's text.
std::string layout(const ServerNode& node) {
  // A dump can look the same for values stored as different kinds, so the kind's number is written
  // before the text: a port of 443 becomes "port=", the number, ":443;". Fields are written in the
  // order they are visited, so a difference in order shows too.
  std::string out;
  node.for_each_field([&](std::string_view key, const FieldValue& value) {
    out.append(key).push_back('=');
    out += std::to_string(static_cast<int>(value.kind())) + ":" + value.to_json().dump() + ";";
  });
  return out;
}

// Values as outside text writes them, each a JSON fragment; some are not JSON at all.
const std::vector<std::string>& value_texts() {
  // Positions matter: random_object draws two times out of three from entries 0 to 9 and 12 to 21,
  // so an entry inserted early changes which values are common. The long integers sit on both
  // sides of the signed and unsigned 64-bit limits.
  static const std::vector<std::string> values = {R"("plain")",
                                                  R"("")",
                                                  R"("Узел 🇩🇪")",
                                                  R"("a\"b\\c\/d\n\t\r\b\f")",
                                                  R"("\u00e9\u0000\ud83d\ude00")",
                                                  R"("\ud800")",
                                                  R"("\udc00x")",
                                                  "\"raw\x01ctl\"",
                                                  "\"bad\xff\xfeutf8\"",
                                                  "\"cut\xd0\"",
                                                  R"("\x")",
                                                  "0",
                                                  "-0",
                                                  "443",
                                                  "-1",
                                                  "1.5",
                                                  "-0.0",
                                                  "1e2",
                                                  "1E400",
                                                  "-1e-400",
                                                  "2.5e-308",
                                                  "0.1",
                                                  "1.7976931348623157e308",
                                                  "9223372036854775807",
                                                  "9223372036854775808",
                                                  "18446744073709551615",
                                                  "18446744073709551616",
                                                  "-9223372036854775808",
                                                  "-9223372036854775809",
                                                  "01",
                                                  "1.",
                                                  ".5",
                                                  "+1",
                                                  "-",
                                                  "true",
                                                  "false",
                                                  "null",
                                                  "tru",
                                                  "nul",
                                                  "[]",
                                                  "{}",
                                                  R"([1,{"a":2}])",
                                                  R"({"x":[null,"y"]})",
                                                  "[1,]",
                                                  "NaN"};
  return values;
}

const std::vector<std::string>& key_texts() {
  static const std::vector<std::string> keys = {
      R"("ip")",    R"("port")", R"("name")",    R"("id")",   R"("proto")", R"("type")", R"("host")",
      R"("extra")", R"("ключ")", R"("\u0069p")", R"("a\"q")", R"("")",      "\"\xff\"",  R"("alterId")"};
  return keys;
}

// A random object text: keys may repeat, whitespace varies, and now and then a byte-order mark,
// trailing text or a cut end.
std::string random_object(std::mt19937& rng) {
  const auto& keys = key_texts();
  const auto& values = value_texts();
  static const char* spaces[] = {"", " ", "\n", "\t ", "\r\n"};
  auto space = [&] { return std::string(spaces[rng() % 5]); };
  std::string text = rng() % 40 == 0 ? "\xef\xbb\xbf" : "";
  text += space() + "{";
  // Zero to seven members, so the empty object turns up as well.
  const unsigned members = rng() % 8;
  for (unsigned i = 0; i < members; ++i) {
    if (i) text += space() + ",";
    // Mostly well-formed values, so that most objects are valid.
    const std::string& value =
        rng() % 3 ? values[rng() % 10 + (rng() % 2 ? 12 : 0)] : values[rng() % values.size()];
    text += space() + keys[rng() % keys.size()] + space() + ":" + space() + value;
  }
  text += space() + "}" + space();
  switch (rng() % 30) {
    case 0:
      text += "x";
      break;
    case 1:
      // The new length may be anything from 0 to the full size, so the cut can fall inside a
      // string, an escape or a multi-byte character.
      text.resize(rng() % (text.size() + 1));
      break;
    case 2:
      // Still valid JSON if the object was, but no longer an object, so it is not a node line.
      text = "[" + text + "]";
      break;
    default:
      break;
  }
  return text;
}

// What the full reader makes of a node line: the node, or nothing when it refuses the text.
std::optional<ServerNode> full_reader_node(const std::string& text) {
  // Building the node is inside the try as well, so an exception there counts as a refusal just
  // like a parse error.
  try {
    const json value = parse_json(text);
    if (!value.is_object()) return std::nullopt;
    return ServerNode(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TEST(FastJson, NodeLinesGiveTheFullReadersNodeOrAreLeftToIt) {
  // A fixed seed repeats the same generator sequence on each run, so a failure can be reproduced.
  std::mt19937 rng(20270104);
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) texts.push_back(random_object(rng));
  // Deep, huge and odd ones.
  texts.push_back(std::string(200, '[') + std::string(200, ']'));
  // One level deeper than the text before it: the object adds a level to the 200 arrays.
  texts.push_back("{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}");
  // A string of 1,048,576 characters, with a field behind it that must still be found.
  texts.push_back("{\"a\":\"" + std::string(1 << 20, 'x') + "\",\"port\":443}");
  // The same key twice with different kinds of value: both readers have to settle on the same one.
  texts.push_back(R"({"port":443,"port":"8443","ip":"a"})");
  texts.push_back(R"({"id":"0b6a5e3c-3d5e-4f60-8a9b-000000000001","alterId":0})");
  texts.push_back(R"({"alterId":-0})");
  texts.push_back("");
  int fast = 0;
  for (const std::string& text : texts) {
    const auto expected = full_reader_node(text);
    const auto got = fast_flat_node(text);
    // Declining is allowed whatever the full reader says, so such texts are only left out of the
    // count.
    if (!got) continue;
    ++fast;
    // Has to come before the comparisons, which dereference expected.
    ASSERT_TRUE(expected) << "the full reader refuses: " << text.substr(0, 200);
    ASSERT_EQ(layout(*got), layout(*expected)) << text.substr(0, 200);
    ASSERT_EQ(got->dump(), expected->dump());
  }
  if (fast_json_available()) {
    // Far below the 20000 texts, because many of them are broken or hold values the fast reader
    // may decline.
    EXPECT_GT(fast, 3000);  // the fast reader does take the usual lines
  }
}

// The data file read as the store does with the full reader: the record with an empty list in
// place of the nodes, the object entries as nodes, and whether others were dropped.
std::optional<FastDataFile> full_reader_file(const std::string& text) {
  // A file without a list under "servers" gives nothing here, so the test also fails if the fast
  // reader accepts one.
  json value;
  try {
    value = parse_json(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  // The iterator is used again after the loop to empty the list in place, so value must not be
  // changed in between.
  auto it = value.find("servers");
  if (it == value.end() || !it->is_array()) return std::nullopt;
  FastDataFile out;
  out.servers_list = true;
  for (const json& item : *it) {
    if (item.is_object()) {
      out.servers.emplace_back(item);
    } else {
      out.dropped = true;
    }
  }
  *it = json::array();
  // Moved only after the nodes were copied out and the list emptied; the record then keeps its
  // "servers" key with an empty array.
  out.record = std::move(value);
  return out;
}

TEST(FastJson, DataFilesGiveTheFullReadersRecordAndNodesOrAreLeftToIt) {
  std::mt19937 rng(7);
  const auto& values = value_texts();
  std::vector<std::string> files;
  for (int i = 0; i < 3000; ++i) {
    std::string list = "[";
    const unsigned entries = rng() % 6;
    for (unsigned e = 0; e < entries; ++e) {
      if (e) list += rng() % 2 ? "," : " ,\n ";
      // Four entries in five are objects. The others come from the value table, where plain values
      // such as 443 should set dropped and broken ones spoil the file.
      list += rng() % 5 ? random_object(rng) : values[rng() % values.size()];
    }
    // One list in fifty ends with a comma, which is not valid JSON.
    list += rng() % 50 ? "]" : ",]";
    // Two of these name "servers" again, once with an escape, so the key can be repeated before or
    // after the real list.
    std::string settings[] = {R"("turbo": true)",
                              R"("mode": "proxy")",
                              R"("device_id": "abc")",
                              R"("window": [1160, 760])",
                              R"("x": {"y": [1.5, -0, null]})",
                              R"("servers": [])",
                              R"("\u0073ervers": [])",
                              R"("auth_token": "\u00e9")"};
    std::string text = "{";
    const unsigned before = rng() % 3;
    for (unsigned s = 0; s < before; ++s) text += settings[rng() % 8] + ",";
    text += "\"servers\": " + list;
    if (rng() % 2) text += ", " + settings[rng() % 8];
    text += "}";
    if (rng() % 25 == 0) text.resize(rng() % (text.size() + 1));
    files.push_back(std::move(text));
  }
  // These three probe nesting around 200 levels. The file object and the list add two, so 199
  // arrays reach 201 and 198 reach 200; in the third a node object adds one more, and 197 + 3 is
  // 200 again.
  files.push_back(R"({"servers": [)" + std::string(199, '[') + std::string(199, ']') + "]}");
  files.push_back(R"({"servers": [)" + std::string(198, '[') + std::string(198, ']') + "]}");
  files.push_back(R"({"servers": [{"a":)" + std::string(197, '[') + std::string(197, ']') + "}]}");
  int fast = 0;
  for (const std::string& text : files) {
    const auto expected = full_reader_file(text);
    const auto got = fast_data_file(text);
    if (!got) continue;
    ++fast;
    ASSERT_TRUE(expected) << "the full reader refuses: " << text.substr(0, 300);
    ASSERT_EQ(got->record.dump(), expected->record.dump()) << text.substr(0, 300);
    ASSERT_EQ(got->dropped, expected->dropped) << text.substr(0, 300);
    // The sizes must match before the loop below, which indexes both lists by the same number.
    ASSERT_EQ(got->servers.size(), expected->servers.size()) << text.substr(0, 300);
    for (std::size_t n = 0; n < got->servers.size(); ++n)
      ASSERT_EQ(layout(got->servers[n]), layout(expected->servers[n])) << text.substr(0, 300);
  }
  if (fast_json_available()) {
    // A lower bar than for single lines, since one bad entry or setting can make the whole file
    // unreadable.
    EXPECT_GT(fast, 200);
  }
}

}  // namespace
}  // namespace korvi
