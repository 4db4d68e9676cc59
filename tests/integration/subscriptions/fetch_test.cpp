/*
 * Follows a subscription from an HTTP answer to the stored server list, against local servers
 * whose answers the tests set. In most tests run() hands the result of fetch_subscription to
 * apply_subscription, and the outcome is checked together with the list in memory, the servers
 * file or the log. The server must exist before the settings are written, because the stored
 * subscription and its node carry its address. Two tests call fetch_subscription alone, with a
 * made-up transport or a TLS server, to check how a failure is named.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/subscriptions.h"
#include "nodes/base64.h"
#include "platform/path_text.h"
#include "subscription_server.h"
#include "test_support/files.h"
#include "test_support/tone_name.h"
#include "unit/nodes_store/store_fixture.h"

namespace korvi::test {

using app::json;
using nodes::NodeStore, nodes::base64_encode, nodes::base64_encode_url, nodes::field;
namespace {

using namespace std::chrono_literals;

const std::string kLinks =
    "vless://1b6f2a4c-3d5e-4f60-8a9b-0c1d2e3f4a5b@v.com:443?security=tls#Один\r\n"
    "trojan://secret@t.com:8443#Два\n";
// The "direct" outbound has no server address and must not count as a node, so one host, t3.com,
// is expected.
const std::string kSingbox = R"({"outbounds": [
  {"type": "trojan", "tag": "Три", "server": "t3.com", "server_port": 443, "password": "p"},
  {"type": "direct", "tag": "direct"}]})";

// A stored list with one pasted node and one node of the subscription, so a failure that lost
// anything would show in the file.
class FetchTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    url = server.url("/sub?token=s3cr3t-token");
    // The subscription's url is also the source of node "b", which ties that node to it; "a" has
    // no source and must survive an update.
    json settings = {
        {"servers",
         json::array(
             {{{"ip", "10.0.0.1"}, {"port", 443}, {"proto", "trojan"}, {"id", "a"}},
              {{"ip", "10.0.0.2"}, {"port", 443}, {"proto", "trojan"}, {"id", "b"}, {"source", url}}})},
        {"subscriptions", json::array({{{"url", url},
                                        {"added", "2026-01-01T00:00:00Z"},
                                        {"updated", "2026-01-01T00:00:00Z"},
                                        {"count", 1}}})}};
    write_text(servers_file(), settings.dump(2));
    store = make_store();
    store->load_servers();
  }
  // Fetches and applies in one go. The fixed time differs from the stored 2026-01-01, so a changed
  // update time would show in the file.
  engine::SubscriptionOutcome run(double timeout_s = 5.0) {
    auto fetch = engine::fetch_subscription(url, engine::direct_opener(), timeout_s);
    return engine::apply_subscription(*store, fetch, "2026-02-02T00:00:00Z");
  }

  SubscriptionServer server;
  std::string url;
  std::unique_ptr<NodeStore> store;
};

TEST_F(FetchTest, AnswersOfEveryFormImport) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> hosts;
  };
  // The url-safe blob gets its line break after 8 characters, between two base64 groups of four,
  // and the decoder has to skip it.
  const Case cases[] = {
      {"links", kLinks, {"v.com", "t.com"}},
      {"blob", base64_encode(kLinks), {"v.com", "t.com"}},
      {"url-safe blob with line breaks", base64_encode_url(kLinks).insert(8, "\n"), {"v.com", "t.com"}},
      {"sing-box", kSingbox, {"t3.com"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set("/sub", {200, c.body});
    const auto outcome = run();
    EXPECT_TRUE(outcome.fetched);
    EXPECT_FALSE(outcome.failed());
    // Nodes count as added even if the previous answer held the same ones: "blob" brings the two
    // hosts of "links" again and still reports 2.
    EXPECT_EQ(outcome.import.added, static_cast<int>(c.hosts.size()));
    EXPECT_EQ(outcome.toast.tone, app::Tone::success);
    std::vector<std::string> sourced;
    const std::string id = store->subscriptions().at(0).id;
    for (const auto& n : state.servers) {
      if (field(n, "source") == id) sourced.push_back(field(n, "ip"));
    }
    EXPECT_EQ(sourced, c.hosts);  // the previous answer's nodes replaced
    EXPECT_EQ(field(state.servers[0], "ip"), "10.0.0.1");
    EXPECT_EQ(store->subscriptions().at(0).count, static_cast<int>(c.hosts.size()));
  }
  // A redirect within the same server is followed.
  server.set("/moved", {200, kLinks});
  server.set("/sub", {302, "", "/moved"});
  EXPECT_EQ(run().import.found, 2);
}

TEST_F(FetchTest, FailuresSayWhyAndChangeNothing) {
  // Another loopback address is a different host but needs no network, and its request counter
  // shows whether the redirect was followed.
  SubscriptionServer elsewhere("127.0.0.2");
  elsewhere.set("/steal", {200, kLinks});
  // The file holds valid links, so nodes would turn up if the path in the answer were opened
  // rather than read as text.
  std::filesystem::path local = data.path() / "nodes.txt";
  write_text(local, kLinks);
  struct Case {
    const char* name;
    SubscriptionServer::Answer answer;
    bool fetched;
    std::string toast;
  };
  const std::string host = "127.0.0.1";
  // Some failing answers carry valid links on purpose: a 404 body that was parsed, or a 5 MB
  // answer cut at the limit, would bring in two nodes. The last two cases expect fetched to be
  // true, because the transfer worked and the import found nothing.
  const Case cases[] = {
      {"not found", {404, kLinks}, false, "Подписка " + host + " не загружена: сервер ответил 404"},
      {"server error", {503, ""}, false, "Подписка " + host + " не загружена: сервер ответил 503"},
      {"trickle past the deadline",
       {200, kLinks, "", 40ms},
       false,
       "Подписка " + host + " не загружена: сервер не ответил вовремя"},
      {"5 MB",
       {200, kLinks + std::string(5 * 1024 * 1024, '#')},
       false,
       "Подписка " + host + " не загружена: ответ больше 4 МБ"},
      {"redirect to another host",
       {302, "", elsewhere.url("/steal")},
       false,
       "Подписка " + host + " не загружена: переадресация на другой адрес не выполнена"},
      {"redirect in a circle",
       {302, "", "/sub"},
       false,
       "Подписка " + host + " не загружена: слишком много переадресаций"},
      {"redirect without a target",
       {302, ""},
       false,
       "Подписка " + host + " не загружена: сервер ответил 302"},
      {"no node", {200, "<html>Доступ закрыт</html>"}, true, "Подписка " + host + ": в ответе нет узлов"},
      {"a local file's path", {200, path_text(local)}, true, "Подписка " + host + ": в ответе нет узлов"},
  };
  const std::string before = read_file(servers_file());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set("/sub", c.answer);
    // One second keeps the trickle case short. A single 40 ms pause would not reach it, so the
    // pauses have to add up while the body is sent.
    const auto outcome = run(1.0);
    EXPECT_EQ(outcome.fetched, c.fetched);
    EXPECT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.toast.text, c.toast);
    EXPECT_EQ(outcome.import.added, 0);
    EXPECT_EQ(state.servers.size(), 2u);
    EXPECT_EQ(read_file(servers_file()), before);
  }
  EXPECT_EQ(elsewhere.requests(), 0);
  // The log names the host, never the address with its token.
  const std::string log = app_log();
  // Shows that the failure was logged at all; without this, the token's absence would also hold
  // for an empty log.
  EXPECT_NE(log.find("Подписка 127.0.0.1 не загружена"), std::string::npos);
  EXPECT_EQ(log.find("s3cr3t-token"), std::string::npos);
}

// The reason shown comes from the transport's kind of failure, whatever language its text is in.
TEST(FetchFailure, TheTransportsKindNamesTheReason) {
  struct Case {
    http::HttpFailure kind;
    bool transport_ok;
    long status;
    const char* text;
    const char* failure;
  };
  // The second text contains "timed-out" although its kind is connection, so a search in the text
  // would pick the wrong reason. The redirect rows have a working transport and a 3xx status, and
  // the kind separates them from the plain 302 in the last row.
  const Case cases[] = {
      {http::HttpFailure::timeout, false, 0, "WinHTTP 12002: Превышено время ожидания операции",
       "сервер не ответил вовремя"},
      {http::HttpFailure::connection, false, 0, "Could not resolve host: timed-out.test",
       "нет связи с сервером"},
      {http::HttpFailure::too_many_redirects, true, 302, "слишком много переадресаций",
       "слишком много переадресаций"},
      {http::HttpFailure::redirect_refused, true, 301, "переадресация на http://a.test:80 не выполнена",
       "переадресация на другой адрес не выполнена"},
      {http::HttpFailure::none, true, 302, "", "сервер ответил 302"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto fetch = engine::fetch_subscription(
        "http://sub.test/s",
        [&](const http::Request&) {
          http::Response r;
          r.transport_ok = c.transport_ok;
          r.status = c.status;
          r.error = c.text;
          r.failure = c.kind;
          return r;
        },
        5.0);
    EXPECT_FALSE(fetch.fetched);
    EXPECT_EQ(fetch.failure, c.failure);
    EXPECT_EQ(fetch.detail, c.text);
  }
}

// A server whose certificate nobody vouches for gets no request through.
TEST_F(FetchTest, UntrustedCertificateIsRefused) {
  const auto cert = data.path() / "cert.pem", key = data.path() / "key.pem";
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      path_text(key) + "' -out '" + path_text(cert) + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  SubscriptionServer tls("127.0.0.1", path_text(cert), path_text(key));
  tls.set("/sub", {200, kLinks});
  const auto fetch = engine::fetch_subscription(tls.url("/sub"), engine::direct_opener(), 5.0);
  EXPECT_FALSE(fetch.fetched);
  EXPECT_EQ(fetch.failure, "сертификат сервера не прошёл проверку");
  EXPECT_NE(fetch.detail.find("certificate"), std::string::npos) << fetch.detail;
  EXPECT_EQ(tls.requests(), 0);
}

// Nothing outside the limit: an answer of exactly 4 MB is still read.
TEST_F(FetchTest, AnswerOfExactlyTheLimitIsRead) {
  std::string body = kLinks;
  // Padding with line ends adds no nodes, so the count stays at the two links from the start of
  // the body.
  body.resize(engine::SUBSCRIPTION_MAX_BODY, '\n');
  server.set("/sub", {200, body});
  const auto outcome = run();
  EXPECT_TRUE(outcome.fetched);
  EXPECT_EQ(outcome.import.found, 2);
}

}  // namespace
}  // namespace korvi::test
