/*
 * Checks what is reported as missing when a configuration made for Xray is to run on v2ray, how
 * that configuration is adapted, and how versions are read from the cores' answers. The feature
 * check gets configuration text, not a node, so each case first goes through build_xray_config.
 * The version parser's result has the form the feature check takes, with an empty string for an
 * unknown version.
 */
#include "cores/core_support.h"

#include <gtest/gtest.h>

#include "app/environment.h"
#include "cores/xray_config.h"
#include "test_support/temp_dir.h"

namespace korvi {

using app::json, app::set_data_dir;
using cores::adapt_config_for_v2ray, cores::build_xray_config, cores::parse_core_version,
    cores::v2ray_missing_feature, cores::v2ray_refusal_text, cores::version_major;
namespace {

const char* kUuid = "6a8b1b3e-1111-2222-3333-444455556666";

// The configuration the program would write for the node.
std::string config_for(json extra) {
  // The defaults describe a VLESS node. Fields in extra replace those of the same name and add the
  // others, so the trojan and Shadowsocks cases still carry the id.
  json n = {{"ip", "203.0.113.7"}, {"port", 443}, {"id", kUuid}, {"proto", "vless"}};
  n.update(extra);
  auto r = build_xray_config(n);
  // ASSERT macros return without a value and cannot be used in this function, so a failed build is
  // recorded here and the caller goes on with an empty string.
  EXPECT_TRUE(r) << r.error();
  return r ? *r : std::string();
}

// Found by generating each kind's configuration and starting v2ray 4.34 on it ("v2ray -test" and
// real runs): what it rejects, and what it silently ignores (REALITY, the XTLS flows).
TEST(V2rayFeatures, WhatVersionFourCannotCarry) {
  test::TempDir data;
  set_data_dir(data.path());
  struct Case {
    const char* name;
    json node;
    const char* version;
    std::optional<std::string> missing;
  };
  // The last field is the exact text expected, or nullopt where v2ray can carry the node. Both
  // names of the XHTTP transport give the same text, while a flow or a cipher is reported with its
  // own name. For gRPC the version decides: 4.34.0 is too old, 4.36.2 is enough, and an unknown
  // version counts as too old. A pbk without a security field must still be found as REALITY.
  const Case cases[] = {
      {"vless tcp", {{"type", "tcp"}, {"security", "none"}}, "4.34.0", std::nullopt},
      {"vless ws tls", {{"type", "ws"}, {"security", "tls"}, {"sni", "a.example"}}, "4.34.0", std::nullopt},
      {"vless h2", {{"type", "h2"}, {"security", "tls"}, {"sni", "a.example"}}, "4.34.0", std::nullopt},
      {"reality",
       {{"type", "tcp"}, {"security", "reality"}, {"sni", "a.example"}, {"pbk", "k"}},
       "4.34.0",
       "REALITY"},
      {"reality guessed from pbk",
       {{"type", "tcp"}, {"sni", "a.example"}, {"pbk", "k"}},
       "4.34.0",
       "REALITY"},
      {"vision over tls",
       {{"type", "tcp"}, {"security", "tls"}, {"sni", "a.example"}, {"flow", "xtls-rprx-vision"}},
       "4.34.0",
       "поток xtls-rprx-vision"},
      {"flow none is no flow",
       {{"type", "tcp"}, {"security", "tls"}, {"flow", "none"}},
       "4.34.0",
       std::nullopt},
      {"xhttp", {{"type", "xhttp"}, {"security", "tls"}}, "4.34.0", "XHTTP"},
      {"splithttp", {{"type", "splithttp"}, {"security", "tls"}}, "4.34.0", "XHTTP"},
      {"httpupgrade", {{"type", "httpupgrade"}}, "4.34.0", "HTTPUpgrade"},
      {"grpc before 4.36", {{"type", "grpc"}, {"security", "tls"}}, "4.34.0", "gRPC"},
      {"grpc from 4.36", {{"type", "grpc"}, {"security", "tls"}}, "4.36.2", std::nullopt},
      {"grpc, version unknown", {{"type", "grpc"}}, "", "gRPC"},
      {"trojan grpc", {{"proto", "trojan"}, {"password", "p"}, {"type", "grpc"}}, "4.34.0", "gRPC"},
      {"vmess ws", {{"proto", "vmess"}, {"type", "ws"}}, "4.34.0", std::nullopt},
      {"ss aead",
       {{"proto", "shadowsocks"}, {"password", "p"}, {"method", "chacha20-ietf-poly1305"}},
       "4.34.0",
       std::nullopt},
      {"ss 2022",
       {{"proto", "shadowsocks"}, {"password", "p"}, {"method", "2022-blake3-aes-128-gcm"}},
       "4.34.0",
       "шифр Shadowsocks 2022-blake3-aes-128-gcm"},
      {"ss xchacha",
       {{"proto", "shadowsocks"}, {"password", "p"}, {"method", "xchacha20-ietf-poly1305"}},
       "4.34.0",
       "шифр Shadowsocks xchacha20-ietf-poly1305"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v2ray_missing_feature(config_for(c.node), c.version), c.missing);
  }
  // Text that is not JSON gives no feature and no exception.
  EXPECT_EQ(v2ray_missing_feature("not json", "4.34.0"), std::nullopt);
  EXPECT_EQ(v2ray_refusal_text("REALITY", "4.34.0"),
            "REALITY не поддерживается ядром v2ray 4.34.0 — установите Xray");
  // Without a version the space before it goes too.
  EXPECT_EQ(v2ray_refusal_text("XHTTP", ""), "XHTTP не поддерживается ядром v2ray — установите Xray");
}

TEST(V2rayFeatures, RawIsRenamedToTcpAndNothingElseChanges) {
  test::TempDir data;
  set_data_dir(data.path());
  const std::string raw = config_for({{"type", "raw"}, {"security", "tls"}, {"sni", "ж.example"}});
  const json adapted = json::parse(adapt_config_for_v2ray(raw));
  json expected = json::parse(raw);
  // The expected tree is the original with this one field changed, so any other difference fails
  // the comparison.
  expected["outbounds"][0]["streamSettings"]["network"] = "tcp";
  EXPECT_EQ(adapted, expected);
  EXPECT_NE(adapt_config_for_v2ray(raw).find("ж.example"), std::string::npos);  // written as it is
  const std::string tcp = config_for({{"type", "tcp"}});
  // With nothing to rename the text must come back byte for byte, not merely as an equal tree.
  EXPECT_EQ(adapt_config_for_v2ray(tcp), tcp);
}

TEST(CoreVersion, FromEachCoresVersionAnswer) {
  // The line also holds the Go version, go1.23.4, which must not be taken for the core's own.
  EXPECT_EQ(parse_core_version("Xray 25.1.30 (Xray, Penetrates Everything.) 4e5f8b0 (go1.23.4 linux/amd64)\n"
                               "A unified platform for anti-censorship.\n"),
            "25.1.30");
  EXPECT_EQ(parse_core_version("V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)\n"), "4.34.0");
  // The answer may start with blank lines and have words between the name and the number.
  EXPECT_EQ(parse_core_version("\n\nsing-box version 1.11.4\n\nEnvironment: go1.23.6 linux/amd64\n"),
            "1.11.4");
  // The leading "v" is not part of the result.
  EXPECT_EQ(parse_core_version("v2ray v5.22.0\n"), "5.22.0");
  // An answer without a version gives an empty string, for which version_major returns 0.
  EXPECT_EQ(parse_core_version("flag provided but not defined: -version\n"), "");
  EXPECT_EQ(parse_core_version(""), "");
  EXPECT_EQ(version_major("4.34.0"), 4);
  EXPECT_EQ(version_major("25.1.30"), 25);
  EXPECT_EQ(version_major(""), 0);
}

}  // namespace
}  // namespace korvi
