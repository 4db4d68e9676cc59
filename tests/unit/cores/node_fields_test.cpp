#include "cores/node_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "app/json_read.h"
#include "cores/singbox_config.h"
#include "cores/xray_config.h"
#include "nodes/fast_json.h"

namespace korvi {

using app::parse_json;
using cores::JsonLayout, cores::NodeFields, cores::append_singbox_config, cores::append_xray_config,
    cores::build_singbox_config, cores::build_xray_config;
using nodes::ServerNode;

namespace {

// Both configurations from fields read straight from the text, or the first error, one after the
// other.
std::string from_fields(const NodeFields& fields) {
  std::string out;
  if (auto error = append_xray_config(out, fields, true, true, true, JsonLayout::compact))
    out += error->message;
  out += '\n';
  if (auto error = append_singbox_config(out, fields, JsonLayout::compact)) out += error->message;
  return out;
}

std::string from_node(const ServerNode& node) {
  auto xray = build_xray_config(node, true, true, true, JsonLayout::compact);
  auto singbox = build_singbox_config(node, JsonLayout::compact);
  return (xray ? *xray : xray.error()) + '\n' + (singbox ? *singbox : singbox.error());
}

// Fields read straight from the text build what the node read from the same text builds; texts the
// fast reader does not take as a flat node are refused, for the caller to read the node instead.
TEST(NodeFields, ReadFromTextBuildsWhatTheNodeBuilds) {
  struct Case {
    const char* text;
    bool read;
  };
  const Case cases[] = {
      {R"({"ip":"a.example","port":443,"id":"6a8b1b3e-1111-2222-3333-444455556666","proto":"vless",)"
       R"("sni":"s.example","pbk":"key","sid":"ab","fp":"chrome","flow":"xtls-rprx-vision","type":"tcp"})",
       true},
      // Port and alterId of every kind a number or switch can be read as.
      {R"({"address":" b.example ","port":8443.7,"proto":"VMess","id":"6a8b1b3e-1111-2222-3333-444455556666",)"
       R"("alterId":"2","type":"WS","security":"TLS","allowInsecure":1,"host":"h","path":"/p"})",
       true},
      {R"({"ip":"c","port":-5,"proto":"trojan","password":"pw"})", true},
      {R"({"ip":"c","port":"70000","proto":"trojan","password":"pw"})", true},
      {R"({"ip":"c","port":true,"proto":"shadowsocks","password":12,"method":null})", true},
      {R"({"ip":"c","port":18446744073709551615,"proto":"hysteria2","password":"p","insecure":"yes"})", true},
      {R"({"ip":"c","port":"","proto":"vless","id":"6a8b1b3e-1111-2222-3333-444455556666","alterId":-3,)"
       R"("security":"","pbk":"k","sni":"","unknown":"x","name":"Узел \u0041\n"})",
       true},
      {R"({"ip":"","proto":"vless"})", true},
      // What the fast reader leaves to the full one.
      {R"({"ip":"c","port":-0,"proto":"trojan","password":"pw"})", false},
      {R"({"ip":"c","port":443,"proto":"trojan","password":"pw","alpn":["h2"]})", false},
      {R"({"ip":"c","ip":"d","proto":"trojan","password":"pw"})", false},
      {R"({"ip":"c","x":1,"x":2,"proto":"trojan","password":"pw"})", false},
      {R"(["ip"])", false},
      {R"({"ip":"c")", false},
  };
  for (const auto& c : cases) {
    NodeFields fields;
    const bool read = fields.read_flat_json(c.text);
    if (!nodes::fast_json_available()) {
      EXPECT_FALSE(read) << c.text;
      continue;
    }
    ASSERT_EQ(read, c.read) << c.text;
    if (read) {
      EXPECT_EQ(from_fields(fields), from_node(ServerNode(parse_json(c.text)))) << c.text;
    }
  }
}

}  // namespace
}  // namespace korvi
