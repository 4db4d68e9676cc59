#include "engine/probes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>

#include "platform/fake/net_fake.h"
#include "platform/fake/process_fake.h"

namespace korvi::engine {

using app::json;
using nodes::AppState;
namespace {

using platform::fake::FakeConversation;
using platform::fake::FakeTcpConnector;

// Takes ints so that 0xFF can be written without a cast at each use. Zero bytes are kept, which a
// string built from a C literal would lose.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Answers requests by URL from a script and records the order.
struct ScriptedOpener {
  // The opener takes this for each request. reply() and the tests' own reads do not, so they
  // belong before and after the probe call.
  std::mutex mutex;
  std::map<std::string, std::deque<http::Response>> script;
  std::vector<std::string> asked;
  std::vector<http::Request> requests;
  // The answer to a URL the script does not name.
  http::Response unscripted =
      failed(http::HttpFailure::timeout, "Connection timed out after 6000 milliseconds");

  static http::Response failed(http::HttpFailure kind, std::string text) {
    http::Response r;
    r.error = std::move(text);
    r.failure = kind;
    return r;
  }

  // The function returned holds a pointer to this object, which therefore has to outlive each
  // opener made from it.
  Opener opener() {
    return [this](const http::Request& r) {
      std::lock_guard lock(mutex);
      asked.push_back(r.url);
      requests.push_back(r);
      // An unknown URL gets an empty queue here, and an empty queue means the unscripted answer.
      auto& q = script[r.url];
      if (q.empty()) return unscripted;
      auto resp = q.front();
      // The last reply stays and repeats. With replies A and B the first request gets A, the
      // second and later ones get B.
      if (q.size() > 1) q.pop_front();
      return resp;
    };
  }
  void reply(const std::string& url, long status, std::string body) {
    http::Response r;
    r.transport_ok = true;
    r.status = status;
    r.body = std::move(body);
    script[url].push_back(std::move(r));
  }
};

// The order of the URLs matters to the tests: the first is the ip-api address whose JSON is read,
// the last is the one whose failure is reported. The SOCKS targets carry no port, and the bytes
// checked below show 443 being used for them.
Endpoints test_endpoints() {
  Endpoints ep;
  ep.ipapi_base = "http://geo.test";
  ep.probe_urls = {"http://geo.test/json/?lang=ru", "https://c204.test/generate_204", "https://site.test/",
                   "http://h204.test/generate_204"};
  ep.socks_targets = {{"1.1.1.1", {}}, {"77.88.8.8", {}}, {"8.8.8.8", {}}, {"9.9.9.9", {}}};
  return ep;
}

// A time is cut to whole milliseconds but is at least 1: 12.7 gives 12 and 0.2 gives 1. A null,
// empty, non-numeric or zero port falls back to 443, hence the 12 in those rows, while " 8443 " is
// trimmed and used. 70000 does not fall back: it gives no result.
TEST(TcpLatency, HostAndPortRules) {
  FakeTcpConnector net;
  net.answer("10.0.0.1", 443, 12.7);
  net.answer("10.0.0.1", 8443, 0.2);
  struct Case {
    std::string host;
    json port;
    std::optional<int> expected;
  } cases[] = {
      {"", 443, std::nullopt},           {"   ", 443, std::nullopt}, {" 10.0.0.1 ", json(), 12},
      {"10.0.0.1", "abc", 12},           {"10.0.0.1", "", 12},       {"10.0.0.1", 0, 12},
      {"10.0.0.1", " 8443 ", 1},         {"10.0.0.1", 8443, 1},      {"10.0.0.1", 9, std::nullopt},
      {"10.0.0.1", 70000, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tcp_latency(net, c.host, c.port, 1.0), c.expected)
        << "host '" << c.host << "' port " << c.port.dump();
  }
  // Blank hosts never reach the network.
  for (const auto& h : net.handshakes()) EXPECT_EQ(h.rfind("10.0.0.1:", 0), 0u) << h;
}

class SocksProof : public ::testing::Test {
 protected:
  AppState state;
  FakeTcpConnector net;
  platform::fake::FakeNetInterfaces ifs;
  platform::fake::FakeAdminRights admin;
  ScriptedOpener http;
  // Declared last because its initialiser uses the members above, which are built in order of
  // declaration. Both openers share one script, so http.asked counts proxied and direct requests
  // together.
  Probes probes{state, ProbePlatform{net, ifs, admin}, test_endpoints(),
                ProbeOpeners{http.opener(), http.opener()}};
};

// No conversation is queued, so the port counts as closed. All four targets are reached through
// this same local port, so trying the others could not help, and one attempt is enough.
TEST_F(SocksProof, ClosedPortFailsAfterOneAttempt) {
  EXPECT_FALSE(probes._probe_socks());
  ASSERT_EQ(net.opened().size(), 1u);
  EXPECT_EQ(net.opened()[0].endpoint, "127.0.0.1:41088");
}

// The answer of the far end to the ClientHello: a TLS alert.
const std::string kFarEnd = bytes({0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28});
// A full SOCKS5 reply for an IPv4 address: version, code 0 for success, a reserved byte, address
// type 1, four address bytes and two port bytes, ten in all.
const std::string kSucceeded = bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0});

// Each failed target moves the search on to the next one over a new connection, and the third
// proves the path, so the fourth is not tried.
TEST_F(SocksProof, ByteExchangeAndTargetOrder) {
  // 1.1.1.1: greeting refused; 77.88.8.8: CONNECT refused (05); 8.8.8.8: succeeded and answered.
  net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0xFF})}});
  net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0}), bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}});
  net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0}), kSucceeded, kFarEnd}});
  EXPECT_TRUE(probes._probe_socks());
  auto opened = net.opened();
  ASSERT_EQ(opened.size(), 3u);
  // The greeting: version 5, one method offered, no authentication. The answer 0xFF accepts no
  // method, so nothing more is sent on this connection.
  EXPECT_EQ(opened[0].sent, bytes({5, 1, 0}));
  // The greeting is followed by a CONNECT request to an IPv4 address. The port comes high byte
  // first: 0x01 and 0xBB make 256 + 187 = 443.
  EXPECT_EQ(opened[1].sent, bytes({5, 1, 0, 5, 1, 0, 1, 77, 88, 8, 8, 0x01, 0xBB}));
  const std::string proof = bytes({5, 1, 0, 5, 1, 0, 1, 8, 8, 8, 8, 0x01, 0xBB});
  // Strictly longer, because after the proxy reports success the probe still has to send a
  // ClientHello behind these 13 bytes.
  ASSERT_GT(opened[2].sent.size(), proof.size());
  EXPECT_EQ(opened[2].sent.substr(0, proof.size()), proof);
  EXPECT_EQ(opened[2].sent.substr(proof.size(), 3), bytes({0x16, 0x03, 0x01}));  // a TLS handshake
}

TEST_F(SocksProof, SucceededIsNotEnoughWithoutTheFarEnd) {
  // "succeeded" then silence, "succeeded" then a closed connection, a one-byte reply: none of them
  // proves the path. A reply split over two receives is not mistaken for the answer.
  net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0}), kSucceeded, std::nullopt}});
  // An empty string stands for a closed connection and nullopt for silence. Neither is data from
  // the far end.
  net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0}), kSucceeded, std::string()}});
  net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0}), bytes({5})}});
  // 4 + 4 bytes are only eight of the ten in a full reply. The second piece must be read as more
  // of the reply, not as the far end speaking.
  net.converse("127.0.0.1", 41088,
               FakeConversation{{bytes({5, 0}), bytes({5, 0, 0, 1}), bytes({0, 0, 0, 0})}});
  EXPECT_FALSE(probes._probe_socks());
  EXPECT_EQ(net.opened().size(), 4u);

  // The same split with all bytes present: 4 + 6 = 10 completes the reply, so the next receive
  // does come from the far end and the first target is enough.
  FakeTcpConnector net2;
  net2.converse("127.0.0.1", 41088,
                FakeConversation{{bytes({5, 0}), bytes({5, 0, 0, 1}), bytes({0, 0, 0, 0, 0, 0}), kFarEnd}});
  Probes p2{state, ProbePlatform{net2, ifs, admin}, test_endpoints()};
  EXPECT_TRUE(p2._probe_socks());
  EXPECT_EQ(net2.opened()[0].sent.substr(0, 13), bytes({5, 1, 0, 5, 1, 0, 1, 1, 1, 1, 1, 1, 0xBB}));
}

// A proxy that accepts the connection but stays silent does not end the search as a closed port
// does.
TEST_F(SocksProof, FirstTargetSilentThenTheNextAnswers) {
  net.converse("127.0.0.1", 41088, FakeConversation{{std::nullopt}});
  net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0}), kSucceeded, kFarEnd}});
  EXPECT_TRUE(probes._probe_socks());
  auto opened = net.opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].sent, bytes({5, 1, 0}));
  // Skips the three greeting bytes and takes the ten bytes of the CONNECT request, which names the
  // second target.
  EXPECT_EQ(opened[1].sent.substr(3, 10), bytes({5, 1, 0, 1, 77, 88, 8, 8, 1, 0xBB}));
}

TEST(TlsClientHello, RecordAndServerName) {
  for (const std::string& name : {std::string(), std::string("1.1.1.1"), std::string("korvi.test")}) {
    const std::string h = tls_client_hello(name);
    ASSERT_GT(h.size(), 9u);
    EXPECT_EQ(h.substr(0, 3), bytes({0x16, 0x03, 0x01}));
    // Bytes 3 and 4 give the record length, high byte first, not counting the five-byte header.
    // Without the unsigned casts a byte of 0x80 or more could turn negative and spoil the sum.
    const std::size_t record = (static_cast<unsigned char>(h[3]) << 8) | static_cast<unsigned char>(h[4]);
    EXPECT_EQ(record, h.size() - 5) << name;
    EXPECT_EQ(h[5], 0x01);  // ClientHello
    // One comparison checks both directions: the text must be there for the host name and absent
    // for the other two inputs.
    EXPECT_EQ(h.find("korvi.test") != std::string::npos, name == "korvi.test") << name;
  }
}

// One refused greeting for each of the four targets: the search gives up only at the end of the
// list.
TEST_F(SocksProof, AllTargetsFailing) {
  for (int i = 0; i < 4; ++i) net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0xFF})}});
  EXPECT_FALSE(probes._probe_socks());
  EXPECT_EQ(net.opened().size(), 4u);
}

class TunnelProof : public SocksProof {
 protected:
  // Lets the first SOCKS target pass, so that the test reaches the HTTP part.
  void socks_ok() {
    net.converse("127.0.0.1", 41088, FakeConversation{{bytes({5, 0}), kSucceeded, kFarEnd}});
  }
};

// With the port closed the proof stops before HTTP, so the opener is never called.
TEST_F(TunnelProof, NoSocksNoHttp) {
  auto r = probes._probe_tunnel();
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(http.asked.empty());
}

// Each request gets the unscripted timeout. The SOCKS exchange alone is enough for ok; the HTTP
// part only adds the geo data.
TEST_F(TunnelProof, SocksPassingButHttpFailing) {
  socks_ok();
  auto r = probes._probe_tunnel();
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.geo);
  EXPECT_EQ(http.asked.size(), 3u);  // the fourth endpoint is not part of this proof
  EXPECT_EQ(http.requests[0].timeout_s, 6.0);
  EXPECT_EQ(http.requests[0].max_body, 4096u);
}

TEST_F(TunnelProof, IpApiAnswers) {
  socks_ok();
  http.reply("http://geo.test/json/?lang=ru", 200,
             R"({"status":"success","query":"203.0.113.5","country":"Нидерланды"})");
  auto r = probes._probe_tunnel();
  ASSERT_TRUE(r.ok && r.geo);
  EXPECT_EQ((*r.geo)["query"], "203.0.113.5");
  EXPECT_EQ(http.asked.size(), 1u);
}

// A "fail" status is still an answer that came back, so the later URLs are not asked. The result
// stays ok and only geo is left empty.
TEST_F(TunnelProof, IpApiFailStatusEndsTheSearch) {
  socks_ok();
  http.reply("http://geo.test/json/?lang=ru", 200, R"({"status":"fail","message":"reserved range"})");
  auto r = probes._probe_tunnel();
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.geo);
  EXPECT_EQ(http.asked.size(), 1u);
}

// The closing flag is honoured before the SOCKS step as well: not one connection is opened.
TEST_F(TunnelProof, ClosingStopsBeforeTheRequests) {
  state._app_closing.set();
  EXPECT_FALSE(probes._probe_tunnel().ok);
  EXPECT_TRUE(net.opened().empty());
}

// Three requests for an answer from the second URL mean that the first was asked twice.
TEST(CheckTunnel, SecondEndpointAnswers) {
  ScriptedOpener http;
  http.reply("https://c204.test/generate_204", 204, "");
  auto start = std::chrono::steady_clock::now();
  auto r = check_tunnel(http.opener(), test_endpoints(), 9);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.ok);
  // A 204 has no body to take an address or country from, so fixed texts fill both fields.
  EXPECT_EQ(r.ip, "—");
  EXPECT_EQ(r.country, "трафик идёт");
  // The fakes answer at once, so the 600 ms can only come from a pause between tries. The reported
  // ms includes that pause.
  EXPECT_GE(took, std::chrono::milliseconds(600));
  EXPECT_GE(r.ms, 600);
  ASSERT_EQ(http.asked.size(), 3u);
  EXPECT_EQ(http.requests[2].max_body, 64u);
  EXPECT_EQ(http.requests[0].headers.back(), (std::pair<std::string, std::string>{"Accept", "*/*"}));
}

TEST(CheckTunnel, FailuresAndAnswers) {
  {
    ScriptedOpener http;
    http.reply("http://h204.test/generate_204", 503, "");
    auto r = check_tunnel(http.opener(), test_endpoints(), 9);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "HTTPError: HTTP 503");  // the last endpoint's failure
    // Four URLs make five requests, since the first gets a second try.
    EXPECT_EQ(http.asked.size(), 5u);
  }
  {
    ScriptedOpener http;
    auto r = check_tunnel(http.opener(), test_endpoints(), 9);
    EXPECT_EQ(r.error, "TimeoutError: Connection timed out after 6000 milliseconds");
  }
  {
    // The transport's kind names the failure; its text may be in any language and say anything.
    struct Case {
      http::HttpFailure kind;
      const char* text;
      const char* expected;
    };
    // Each text would mislead a search for the English word: the first is a timeout without
    // "timeout" in it, the second a connection failure whose host name contains it.
    const Case cases[] = {
        {http::HttpFailure::timeout, "WinHTTP 12002: Превышено время ожидания операции",
         "TimeoutError: WinHTTP 12002: Превышено время ожидания операции"},
        {http::HttpFailure::connection, "Could not resolve host: timeout.test",
         "ConnectionError: Could not resolve host: timeout.test"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text);
      ScriptedOpener http;
      http.unscripted = ScriptedOpener::failed(c.kind, c.text);
      EXPECT_EQ(check_tunnel(http.opener(), test_endpoints(), 9).error, c.expected);
    }
  }
  {
    ScriptedOpener http;
    // An empty address does not undo a success. The address gets its fixed text and the country is
    // still taken from the reply.
    http.reply("http://geo.test/json/?lang=ru", 200,
               R"({"status":"success","query":"","country":"Германия"})");
    auto r = check_tunnel(http.opener(), test_endpoints(), 9);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.ip, "—");
    EXPECT_EQ(r.country, "Германия");
    // Well under the 600 ms seen above, so no pause was made when the first request succeeded.
    EXPECT_LT(r.ms, 300);
  }
  {
    // ip-api's own reason, cut to 60 characters, when nothing else answers.
    ScriptedOpener http;
    std::string reason(80, 'x');
    http.reply("http://geo.test/json/?lang=ru", 200, R"({"status":"fail","message":")" + reason + "\"}");
    http.script["http://h204.test/generate_204"];
    Endpoints ep = test_endpoints();
    // Leaves only the ip-api URL, so that no later endpoint can answer or put its own error in
    // place of this reason.
    ep.probe_urls.resize(1);
    auto r = check_tunnel(http.opener(), ep, 9);
    EXPECT_EQ(r.error, std::string(60, 'x'));
  }
}

TEST(TunWait, InterfaceAndProcessRules) {
  AppState state;
  FakeTcpConnector net;
  platform::fake::FakeNetInterfaces ifs;
  platform::fake::FakeAdminRights admin;
  Probes probes{state, ProbePlatform{net, ifs, admin}, test_endpoints()};

  ifs.list = {{"eth0", "192.168.1.4"}, {"eth0", "fe80::1"}};
  EXPECT_FALSE(probes._tun_present());
  // No sing-box at all, or one that has exited: false at once.
  EXPECT_FALSE(probes._wait_tun(5));
  // The pointer in state stays set after the exit, so the probe has to ask whether the process
  // still runs.
  auto child = std::make_shared<platform::fake::FakeChild>(77);
  state.singbox_process = child;
  child->exit_now(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probes._wait_tun(5));
  // The call was allowed 5, yet it has to give up at once, because an exited process cannot bring
  // the interface up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

  // An unrelated interface in 172.19.0.0/24 counts.
  state.singbox_process = std::make_shared<platform::fake::FakeChild>(78);
  ifs.list.push_back({"br0", "172.19.0.77"});
  EXPECT_TRUE(probes._wait_tun(5));
  // The list still holds br0, but a failed listing counts as no tunnel.
  ifs.fails = true;
  EXPECT_FALSE(probes._tun_present());
  state._app_closing.set();
  EXPECT_FALSE(probes._wait_tun(5));
}

TEST(TunProof, TwoTriesOfIpApiDirect) {
  AppState state;
  FakeTcpConnector net;
  platform::fake::FakeNetInterfaces ifs;
  platform::fake::FakeAdminRights admin;
  ScriptedOpener direct, proxied;
  // Two separate scripts show which opener was used. The proxied one comes first in ProbeOpeners,
  // the direct one second, and this proof must use only the direct one.
  Probes probes{state, ProbePlatform{net, ifs, admin}, test_endpoints(),
                ProbeOpeners{proxied.opener(), direct.opener()}};
  EXPECT_FALSE(probes._probe_tun());
  EXPECT_EQ(direct.asked.size(), 2u);
  EXPECT_TRUE(proxied.asked.empty());
  EXPECT_EQ(direct.requests[0].timeout_s, 9.0);

  ScriptedOpener direct2;
  // The first try gets this body and the second gets the good one. A 200 that cannot be read as
  // JSON is therefore a failed try, not the end of the proof.
  direct2.reply("http://geo.test/json/?lang=ru", 200, "not json");
  direct2.reply("http://geo.test/json/?lang=ru", 200, R"({"status":"success","query":"198.51.100.7"})");
  Probes p2{state, ProbePlatform{net, ifs, admin}, test_endpoints(),
            ProbeOpeners{proxied.opener(), direct2.opener()}};
  auto geo = p2._probe_tun();
  ASSERT_TRUE(geo);
  EXPECT_EQ((*geo)["query"], "198.51.100.7");
}

TEST(Endpoints, SettingsOverrides) {
  auto d = Endpoints::defaults();
  ASSERT_EQ(d.probe_urls.size(), 4u);
  ASSERT_EQ(d.socks_targets.size(), 4u);
  EXPECT_EQ(d.socks_targets[0].address, "1.1.1.1");
  EXPECT_EQ(d.socks_targets[1].address, "77.88.8.8");

  auto e = Endpoints::from_settings(json::parse(R"({"ipapi_base":"http://127.0.0.1:5000/",
      "socks_probe_targets":["127.0.0.1:9","127.0.0.2"]})"));
  // The trailing slash is dropped, so joining the path does not give a double one. The new base
  // also moves the first probe URL.
  EXPECT_EQ(e.ipapi_base, "http://127.0.0.1:5000");
  EXPECT_EQ(e.probe_urls[0], "http://127.0.0.1:5000/json/?lang=ru");
  ASSERT_EQ(e.socks_targets.size(), 2u);
  EXPECT_EQ(e.socks_targets[0].port, 9);
  // A target without a port keeps it empty rather than storing a default.
  EXPECT_FALSE(e.socks_targets[1].port);

  // Malformed values keep the defaults rather than half a list.
  auto bad = Endpoints::from_settings(json::parse(R"({"probe_urls":["http://a/"],
      "socks_probe_targets":["1.1.1.1","example.org"]})"));
  EXPECT_EQ(bad.probe_urls, d.probe_urls);
  EXPECT_EQ(bad.socks_targets.size(), 4u);
  // In turn: three parts, a part above 255, port zero, a port that is not a number, and one above
  // 65535.
  for (const char* t : {"1.1.1", "1.1.1.256", "1.1.1.1:0", "1.1.1.1:x", "1.1.1.1:70000"})
    EXPECT_FALSE(parse_socks_target(t)) << t;
}

}  // namespace
}  // namespace korvi::engine
