#include "nodes/server_node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/json_read.h"
#include "nodes/link_parser.h"

namespace korvi {

using app::json, app::parse_json;
using nodes::ServerNode, nodes::_server_key, nodes::field, nodes::node_port, nodes::parse_vless_uri,
    nodes::port_text;
namespace {

// Objects whose every value kind, key form and order must come back byte for byte.
// Keys are looked up in a hash table: each known name must find its own number, and other keys
// (near misses among them) none.
TEST(ServerNode, KnownKeysFindTheirNumbers) {
  for (std::size_t id = 0; id < nodes::node_key_count(); ++id) {
    EXPECT_EQ(nodes::node_key_id(nodes::node_key_name(static_cast<std::uint8_t>(id))), id);
  }
  for (const std::string key :
       {"", "i", "IP", "ipp", "names", "nam", "passworD", "allowInsecurE", "x", "ключ"}) {
    EXPECT_EQ(nodes::node_key_id(key), ServerNode::kNamedKey) << key;
  }
  const ServerNode node(json{{"ip", "a"}, {"IP", "b"}, {"ipp", "c"}});
  EXPECT_EQ(node.dump(), R"({"ip":"a","IP":"b","ipp":"c"})");
}

TEST(ServerNode, ObjectsComeBackAsTheyWere) {
  const char* texts[] = {
      R"({})",
      R"({"ip":"1.2.3.4","port":443,"name":"Узел 🇩🇪","proto":"vless"})",
      R"({"zzz":1,"ip":"a","":"empty key","ключ":"значение","port":"8443"})",
      R"({"port":8443.5,"alterId":-0.0,"big":18446744073709551615,"neg":-9223372036854775808,"f":1e300})",
      R"({"flag":true,"insecure":false,"sni":null,"id":""})",
      R"({"alpn":["h2","http/1.1"],"extra":{"a":[1,{"b":null}]},"name":"x","empty":[],"o":{}})",
      R"({"path":"/ws?ed=2048\n\t\"q\"","host":"  padded  "})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const json original = parse_json(text);
    const ServerNode node(original);
    EXPECT_EQ(node.size(), original.size());
    const json back = node.to_json();
    EXPECT_EQ(back.dump(), original.dump());
    EXPECT_EQ(back.dump(4), original.dump(4));
    // Types survive, not only the text: 1 and 1.0 dump alike only when their types agree.
    for (const auto& [key, value] : original.items()) EXPECT_EQ(back[key].type(), value.type()) << key;
    // A copy is the same node and stays so after the original is gone.
    ServerNode copy = node;
    EXPECT_EQ(copy, node);
    EXPECT_EQ(copy, original);
  }
}

TEST(ServerNode, FieldsReadAsTheObjectWould) {
  const ServerNode node = parse_json(
      R"({"ip":" 10.0.0.1 ","port":0,"alterId":"64","country":"","flag":true,"n":null,"id":1.5,"alpn":["h2"]})");
  EXPECT_EQ(field(node, "ip"), "10.0.0.1");
  EXPECT_EQ(field(node, "port"), "");  // 0 is blank
  EXPECT_EQ(field(node, "flag"), "True");
  EXPECT_EQ(field(node, "n"), "");
  EXPECT_EQ(field(node, "id"), "1.5");
  EXPECT_EQ(field(node, "alpn"), R"(["h2"])");
  EXPECT_EQ(field(node, "missing"), "");
  EXPECT_EQ(port_text(node), "0");
  EXPECT_EQ(node_port(node), 443);
  EXPECT_TRUE(node.contains("country"));
  EXPECT_FALSE(node.contains("countr"));
  EXPECT_EQ(node["alterId"], "64");
  EXPECT_TRUE(node["missing"].is_null());
  EXPECT_EQ(node.value("alterId", ""), "64");
  EXPECT_EQ(node.value("missing", "x"), "x");
  EXPECT_EQ(node.value("flag", false), true);
  EXPECT_THROW(node.value("flag", std::string()), json::type_error);  // as json::value does
  // Non-objects give an empty node.
  EXPECT_TRUE(ServerNode(json::array({1, 2})).empty());
  EXPECT_TRUE(ServerNode(json()).empty());
}

TEST(ServerNode, ChangesKeepTheOrderOfTheFields) {
  ServerNode node = parse_json(R"({"name":"a","ip":"1.1.1.1","custom":[1],"port":1})");
  node.set("ip", "2.2.2.2");              // in its place
  node.set("country", "Германия");        // at the end
  node.set("custom", json::object());     // a list becomes an object, in its place
  node.set("custom2", json::array({3}));  // a second kept value
  EXPECT_EQ(node.dump(),
            R"({"name":"a","ip":"2.2.2.2","custom":{},"port":1,"country":"Германия","custom2":[3]})");
  EXPECT_TRUE(node.erase("name"));
  EXPECT_FALSE(node.erase("name"));
  EXPECT_EQ(node.dump(), R"({"ip":"2.2.2.2","custom":{},"port":1,"country":"Германия","custom2":[3]})");
  // A copy made before a change does not see it.
  const ServerNode before = node;
  node.set("custom2", 5);
  EXPECT_EQ(before["custom2"], json::array({3}));
  EXPECT_EQ(node["custom2"], 5);
}

TEST(ServerNode, EqualityIsTheObjectsEquality) {
  const ServerNode a = parse_json(R"({"ip":"x","port":1})");
  EXPECT_EQ(a, ServerNode(parse_json(R"({"ip":"x","port":1.0})")));  // 1 == 1.0, as JSON has it
  EXPECT_NE(a, ServerNode(parse_json(R"({"port":1,"ip":"x"})")));    // order counts
  EXPECT_NE(a, ServerNode(parse_json(R"({"ip":"x","port":"1"})")));
  EXPECT_NE(a, ServerNode(parse_json(R"({"ip":"x"})")));
}

// A link's node is laid out by the reader itself; it must be the node its JSON gives.
TEST(ServerNode, LinkNodesEqualTheirJson) {
  const char* links[] = {
      "vless://11111111-2222-3333-4444-555555555555@h.example.com:443?type=ws&security=tls&path=%2Fp#Имя",
      "trojan://secret@t.example.org:8443?sni=s.example.org#T",
      "ss://YWVzLTI1Ni1nY206cGFzcw@s.example.com:8388#S",
      "hy2://pw@h2.example.com:443?obfs=salamander&obfs-password=o&insecure=1#H",
  };
  for (const char* link : links) {
    SCOPED_TRACE(link);
    auto node = parse_vless_uri(link);
    ASSERT_TRUE(node);
    const json as_json = *node;
    const ServerNode again(parse_json(as_json.dump()));
    EXPECT_EQ(again, *node);
    EXPECT_EQ(again.dump(), node->dump());
    EXPECT_EQ(_server_key(again), _server_key(*node));
  }
}

}  // namespace
}  // namespace korvi
