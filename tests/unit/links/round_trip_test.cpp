/*
 * Generates nodes, writes each out as a link, reads it back, and requires an equal node and an
 * empty log. NodeGen picks a protocol and hands over to the method for it, which sets the fields
 * in the reader's order and mixes blank, ordinary and awkward values. Values that the reader would
 * change, such as outer spaces or a zero port, are avoided at the source. All choices draw on one
 * seeded engine, so a run repeats with the same standard library.
 */
#include <gtest/gtest.h>

#include <random>

#include "app/text.h"
#include "log_capture.h"
#include "nodes/link_parser.h"
#include "nodes/link_writer.h"

namespace korvi {

using app::json, app::trim_ws;
using nodes::ServerNode, nodes::build_vless_uri, nodes::parse_vless_uri;
namespace {

// Generates nodes in exactly the shape the link reader produces, so that writing one out and
// reading it back must give the same node, field order included.
class NodeGen {
 public:
  explicit NodeGen(unsigned seed) : rng_(seed) {}

  ServerNode next() {
    switch (pick(5)) {
      case 0:
        return vless();
      case 1:
        return vmess();
      case 2:
        return trojan();
      case 3:
        return hysteria2();
      default:
        return shadowsocks();
    }
  }

 private:
  // The bounds are inclusive, hence n - 1. n must not be 0, as that would wrap to the largest
  // size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool coin() { return pick(2) == 0; }
  template <typename T, std::size_t N>
  const T& one_of(const T (&items)[N]) {
    return items[pick(N)];
  }

  // Text a user might put anywhere: Latin, Cyrillic, emoji, inner spaces and URL delimiters.
  std::string text(bool allow_percent = true) {
    static const char* pieces[] = {"a", "Z",        "7", "-", "_", ".",  "~",  "/", "?",
                                   "#", "&",        "=", "+", ":", "@",  ",",  "[", "]",
                                   " ", "\xC2\xA0", "й", "Ж", "🚀", "\"", "\\", "%", "%41"};
    std::string out;
    std::size_t n = 1 + pick(12);
    for (std::size_t i = 0; i < n; ++i) {
      std::string p = one_of(pieces);
      // For fields that are decoded twice: %41 would be written as %2541, read as %41, and end as
      // A.
      if (!allow_percent && p.find('%') != std::string::npos) p = "x";
      out += p;
    }
    out = trim_ws(out);
    // The reader trims, for example, a password, so outer spaces could not come back. If nothing
    // is left, n is used: callers rely on text() never being empty.
    return out.empty() ? "n" : out;
  }
  std::string maybe_text(bool allow_percent = true) { return coin() ? std::string() : text(allow_percent); }

  std::string host(bool ipv6_ok = true) {
    // Lower case throughout, because the reader lowercases the host of a URL.
    static const char* names[] = {"example.com",    "a-1.b2.net", "пример.рф",
                                  "node7.xn--p1ai", "10.0.0.1",   "198.51.100.23"};
    // No brackets: they belong to the link and are not part of the node.
    static const char* v6[] = {"2001:db8::1", "::1", "fe80::1:2:3", "2001:db8:0:0:0:0:0:ff"};
    if (ipv6_ok && pick(4) == 0) return one_of(v6);
    return one_of(names);
  }
  // From 1 to 65535; 0 is left out because the reader turns it into 443.
  int port() { return static_cast<int>(1 + pick(65535)); }
  std::string uuid() {
    static const char* hex = "0123456789abcdefABCDEF";
    std::string u;
    for (int g : {8, 4, 4, 4, 12}) {
      if (!u.empty()) u += '-';
      // The 22 characters are ten digits and both cases of a to f, so the case of an id has to
      // survive the trip.
      for (int i = 0; i < g; ++i) u += hex[pick(22)];
    }
    return u;
  }

  ServerNode vless() {
    static const char* types[] = {"tcp", "raw", "ws", "grpc", "httpupgrade", "xhttp", "h2", "splithttp"};
    static const char* securities[] = {"reality", "tls", "none"};
    std::string type = one_of(types);
    json n = json::object();
    n["name"] = text();
    n["ip"] = host();
    n["port"] = port();
    n["id"] = uuid();
    n["proto"] = "vless";
    n["sni"] = maybe_text();
    n["pbk"] = maybe_text();
    n["sid"] = maybe_text();
    // Not maybe_text(): a blank fp is read back as chrome.
    n["fp"] = text();
    n["flow"] = (type == "tcp" || type == "raw") && coin() ? "xtls-rprx-vision" : "";
    n["type"] = type;
    // When this is none and pbk is filled, the link has to state the security, since the reader
    // takes a vless link with pbk but no security as reality.
    n["security"] = one_of(securities);
    n["host"] = maybe_text();
    n["path"] = maybe_text(false);  // the reader decodes a path twice
    n["serviceName"] = maybe_text();
    n["mode"] = maybe_text();
    n["alpn"] = maybe_text();
    n["spiderX"] = maybe_text();
    static const char* headers[] = {"http", "srtp", "wechat-video"};
    // Either absent or a real header, since the reader makes no field from none.
    if (coin()) n["headerType"] = one_of(headers);
    if (coin()) n["seed"] = text();
    return n;
  }

  ServerNode trojan() {
    static const char* types[] = {"tcp", "ws", "grpc", "h2"};
    static const char* securities[] = {"tls", "none", "reality"};
    std::string password = text();
    json n = json::object();
    n["name"] = text();
    n["ip"] = host();
    n["port"] = port();
    n["id"] = password;
    n["password"] = password;
    n["proto"] = "trojan";
    n["sni"] = maybe_text();
    n["fp"] = text();
    n["type"] = one_of(types);
    n["security"] = one_of(securities);
    n["host"] = maybe_text();
    n["path"] = maybe_text(false);
    n["serviceName"] = maybe_text();
    n["alpn"] = maybe_text();
    if (coin()) {
      n["pbk"] = text();
      if (coin()) n["sid"] = text();
      if (coin()) n["spiderX"] = text();
    }
    if (coin()) n["headerType"] = "http";
    return n;
  }

  ServerNode vmess() {
    static const char* types[] = {"tcp", "ws", "grpc", "h2", "httpupgrade"};
    std::string type = one_of(types);
    std::string http_host = maybe_text();
    std::string sni = maybe_text();
    std::string path = maybe_text();
    json n = json::object();
    n["name"] = text();
    n["ip"] = coin() ? host() : "V.Example.COM";  // kept as written: it is JSON, not a URL
    n["port"] = port();
    n["id"] = uuid();
    n["proto"] = "vmess";
    n["alterId"] = static_cast<int>(pick(70));
    // Mirrors the reader, which takes the host for a blank sni.
    n["sni"] = sni.empty() ? http_host : sni;
    n["fp"] = text();
    n["type"] = type;
    n["security"] = coin() ? "tls" : "none";
    n["host"] = http_host;
    n["path"] = path;
    // Over grpc the reader copies path into this field; over the other types used here it stays
    // blank.
    n["serviceName"] = type == "grpc" ? path : "";
    n["alpn"] = maybe_text();
    if (type == "tcp" && coin()) n["headerType"] = "http";
    static const char* ciphers[] = {"auto", "aes-128-gcm", "chacha20-poly1305", "none", "zero"};
    if (coin()) n["cipher"] = one_of(ciphers);
    return n;
  }

  ServerNode hysteria2() {
    std::string password = text();
    std::string obfs_password = maybe_text();
    json n = json::object();
    n["name"] = text();
    n["ip"] = host();
    n["port"] = port();
    n["id"] = password;
    n["password"] = password;
    n["proto"] = "hysteria2";
    n["sni"] = maybe_text();
    n["obfs"] = obfs_password.empty() ? "" : (coin() ? "salamander" : text());
    n["obfs_password"] = obfs_password;
    n["insecure"] = coin();
    n["alpn"] = maybe_text();
    if (coin()) {
      static const char* lists[] = {"443,5000-6000", "20000-30000", "80,443,8443"};
      std::string list = one_of(lists);
      // port has to be the first number of the list: 443,5000-6000 is cut at index 3 and gives
      // 443, 20000-30000 at index 5 and gives 20000. Assigning to the existing member keeps its
      // place, while ports goes after alpn.
      n["port"] = std::stoi(list.substr(0, list.find_first_of(",-")));
      n["ports"] = list;
    }
    if (coin()) n["pinSHA256"] = text();
    return n;
  }

  ServerNode shadowsocks() {
    static const char* methods[] = {"aes-256-gcm", "aes-128-gcm", "chacha20-ietf-poly1305",
                                    "2022-blake3-aes-128-gcm"};
    std::string password = text();
    json n = json::object();
    n["name"] = text();
    n["ip"] = host();
    n["port"] = port();
    n["id"] = password;
    n["password"] = password;
    n["method"] = one_of(methods);
    n["proto"] = "shadowsocks";
    n["type"] = "tcp";
    n["security"] = "none";
    static const char* plugins[] = {"obfs-local", "simple-obfs", "v2ray-plugin"};
    if (coin()) {
      n["plugin"] = one_of(plugins);
      if (coin()) n["plugin_opts"] = text();
    }
    return n;
  }

  // Each draw moves this state on, so adding or moving a draw changes the nodes generated after
  // it.
  std::mt19937 rng_;
};

TEST(RoundTrip, ReadingAWrittenLinkGivesTheSameNode) {
  test::LogCapture log;
  NodeGen gen(20261220);
  for (int i = 0; i < 4000; ++i) {
    ServerNode original = gen.next();
    std::string link = build_vless_uri(original);
    auto back = parse_vless_uri(link);
    // Ends the loop at the first failure, before a missing node is dereferenced, and prints both
    // the node and its link so that the case can be replayed alone.
    ASSERT_TRUE(back) << original.dump() << "\n" << link;
    ASSERT_EQ(*back, original) << link;
  }
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace korvi
