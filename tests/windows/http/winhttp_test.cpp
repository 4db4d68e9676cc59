// The WinHTTP client against a server of the test's own on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "platform/http_transport.h"
#include "windows/http/loopback_server.h"

namespace korvi {
namespace {

using test::LoopbackServer;

// The handler ignores the request and sends the same bytes each time. The response is captured by
// copy, because callers pass temporaries that are gone before the server answers.
LoopbackServer::Handler answer(const std::string& response) {
  return [response](SOCKET s, const std::string&, const std::atomic<bool>&) {
    LoopbackServer::send_all(s, response);
  };
}

// Five seconds is ample for loopback, yet still bounds a test whose server goes wrong.
platform::HttpExchange get(const std::string& url) {
  platform::HttpExchange ex;
  ex.url = url;
  ex.timeout_s = 5;
  return ex;
}

// The exchange with a one-second wait, and how long it took in seconds.
std::pair<platform::HttpReply, double> timed_get(const std::string& url) {
  auto ex = get(url);
  ex.timeout_s = 1;
  // The steady clock does not jump when the system time is set, so the measured wait can be
  // trusted.
  const auto start = std::chrono::steady_clock::now();
  auto reply = platform::http_exchange(ex);
  return {std::move(reply), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

TEST(WinHttp, DirectGetAndPostReachTheServerAsSent) {
  LoopbackServer server(answer(LoopbackServer::reply("200 OK", "привет")));
  auto ex = get(server.url("/api/v1/nodes?x=1"));
  ex.headers = {{"User-Agent", "VPN KORVI/1.6"}, {"X-Test", "да"}};
  const auto r = platform::http_exchange(ex);
  ASSERT_TRUE(r.transport_ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "привет");
  EXPECT_FALSE(r.truncated);

  // The same exchange goes out again as a POST, so its address and earlier headers carry over.
  ex.method = "POST";
  ex.body = R"({"login":"пётр"})";
  ex.headers.push_back({"Content-Type", "application/json"});
  ASSERT_TRUE(platform::http_exchange(ex).transport_ok);

  const auto seen = server.requests();
  // ASSERT and not EXPECT, since the lines below index both requests.
  ASSERT_EQ(seen.size(), 2u);
  // rfind with position 0 can match only at the very start, so this is a prefix test: the request
  // line must come first, with path and query unchanged.
  EXPECT_EQ(seen[0].rfind("GET /api/v1/nodes?x=1 HTTP/1.1\r\n", 0), 0u) << seen[0];
  EXPECT_NE(seen[0].find("User-Agent: VPN KORVI/1.6\r\n"), std::string::npos) << seen[0];
  EXPECT_NE(seen[0].find("Host: 127.0.0.1:" + std::to_string(server.port())), std::string::npos);
  EXPECT_EQ(seen[1].rfind("POST /api/v1/nodes?x=1 HTTP/1.1\r\n", 0), 0u) << seen[1];
  // The body closes the request, so its last bytes are compared. Sizes are in bytes, and the
  // Cyrillic login takes two per letter in UTF-8.
  EXPECT_EQ(seen[1].substr(seen[1].size() - ex.body.size()), ex.body);
}

// The geolocation service's rate headers reach the caller with any other header.
TEST(WinHttp, AnswerHeadersArePassedOn) {
  // The second header deliberately has no space after its colon. Its value must still arrive as
  // "2", just as "X-Rl: 0" arrives as "0" without the space.
  LoopbackServer server(
      answer(LoopbackServer::reply("429 Too Many Requests", "{}", "X-Rl: 0\r\nX-Ttl:2\r\n")));
  const auto r = platform::http_exchange(get(server.url("/json/1.1.1.1")));
  ASSERT_TRUE(r.transport_ok) << r.error;
  EXPECT_EQ(r.status, 429);
  // Takes the first header whose name matches exactly, case included. The fallback is spelled as
  // std::string because both returns of the lambda must deduce the same type.
  auto value = [&r](const std::string& name) {
    for (const auto& [key, v] : r.headers) {
      if (key == name) return v;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(value("X-Rl"), "0");
  EXPECT_EQ(value("X-Ttl"), "2");
  EXPECT_EQ(value("Content-Length"), "2");
}

TEST(WinHttp, ANamedProxyGetsTheWholeAddress) {
  LoopbackServer proxy(answer(LoopbackServer::reply("200 OK", "через прокси")));
  // Names under .invalid are reserved and do not resolve, so an answer can only have come through
  // the proxy.
  auto ex = get("http://korvi.invalid:8080/status");
  ex.proxy = "http://127.0.0.1:" + std::to_string(proxy.port());
  const auto r = platform::http_exchange(ex);
  ASSERT_TRUE(r.transport_ok) << r.error;
  EXPECT_EQ(r.body, "через прокси");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy needs scheme, host and port in the request line to know where to go; a direct request
  // carries the path alone.
  EXPECT_EQ(proxy.requests()[0].rfind("GET http://korvi.invalid:8080/status HTTP/1.1\r\n", 0), 0u)
      << proxy.requests()[0];
}

// The edge is a body exactly as long as the cap. With 1000 bytes, a cap of 999 keeps 999 and
// reports truncation, while a cap of 1000 keeps the lot and must not report it.
TEST(WinHttp, BodyCapCutsOneBytePastIt) {
  const std::string body(1000, 'x');
  LoopbackServer server(answer(LoopbackServer::reply("200 OK", body)));
  struct Case {
    std::size_t cap;
    std::size_t kept;
    bool truncated;
  };
  for (const Case c :
       {Case{100, 100, true}, Case{999, 999, true}, Case{1000, 1000, false}, Case{5000, 1000, false}}) {
    auto ex = get(server.url());
    ex.max_body = c.cap;
    const auto r = platform::http_exchange(ex);
    ASSERT_TRUE(r.transport_ok) << r.error;
    EXPECT_EQ(r.body.size(), c.kept) << c.cap;
    EXPECT_EQ(r.truncated, c.truncated) << c.cap;
  }
}

TEST(WinHttp, ARefusedPortFailsWithoutAStatus) {
  int port = 0;
  {
    // The server lives only for this block. It is used to obtain a port number that was free a
    // moment ago and on which nothing listens afterwards.
    LoopbackServer gone(answer(""));
    port = gone.port();
  }
  const auto r = platform::http_exchange(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_FALSE(r.transport_ok);
  // Status 0 tells "no answer came" apart from any real HTTP status.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error.find("WinHTTP 12029"), std::string::npos) << r.error;
  EXPECT_EQ(r.failure, platform::HttpFailure::connection);
  EXPECT_EQ(r.cause, platform::HttpCause::refused);
  // Through a proxy that is not there, the proxy is what failed.
  auto via = get("http://127.0.0.1:" + std::to_string(port) + "/");
  // Target and proxy are the same dead port, so the refusal itself is identical to the one above;
  // only the cause may differ.
  via.proxy = "http://127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(platform::http_exchange(via).cause, platform::HttpCause::proxy);
}

TEST(WinHttp, AServerThatNeverAnswersTimesOut) {
  // Silent for 10 s, then the connection closes: long past the client's bound.
  LoopbackServer server([](SOCKET, const std::string&, const std::atomic<bool>& stop) {
    // 500 waits of 20 ms make the 10 s. The flag is looked at between them, so the handler ends
    // within about 20 ms of being told to stop.
    for (int i = 0; i < 500 && !stop; ++i) Sleep(20);
  });
  const auto [r, took] = timed_get(server.url());
  EXPECT_FALSE(r.transport_ok);
  EXPECT_EQ(r.failure, platform::HttpFailure::timeout) << r.error;
  EXPECT_EQ(r.cause, platform::HttpCause::timeout);
  // The bound asked for is 1 s. Five leaves room for a slow machine and still lies well under the
  // server's 10 s.
  EXPECT_LT(took, 5.0);
}

TEST(WinHttp, RedirectsStayOnTheSameOrigin) {
  // Same host but another port, which already makes it another origin. This server and the address
  // built from it come first because the handler below refers to that address.
  LoopbackServer elsewhere(answer(LoopbackServer::reply("200 OK", "чужой")));
  const std::string away = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/steal";
  LoopbackServer server([&](SOCKET s, const std::string& request, const std::atomic<bool>&) {
    // The space after the path makes the match exact, so a longer path that merely begins with
    // /start is not taken for it.
    if (request.rfind("GET /start ", 0) == 0) {
      LoopbackServer::send_all(s, LoopbackServer::reply("302 Found", "", "Location: /next\r\n"));
    } else if (request.rfind("GET /circle ", 0) == 0) {
      // Points back at itself, so only the client's limit on the number of redirects ends the
      // exchange.
      LoopbackServer::send_all(s, LoopbackServer::reply("302 Found", "", "Location: /circle\r\n"));
    } else if (request.rfind("GET /next ", 0) == 0) {
      LoopbackServer::send_all(s, LoopbackServer::reply("200 OK", "дошли"));
    } else {
      LoopbackServer::send_all(s, LoopbackServer::reply("302 Found", "", "Location: " + away + "\r\n"));
    }
  });

  const auto same = platform::http_exchange(get(server.url("/start")));
  ASSERT_TRUE(same.transport_ok) << same.error;
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.body, "дошли");
  EXPECT_EQ(same.failure, platform::HttpFailure::none);

  const auto other = platform::http_exchange(get(server.url("/other")));
  // The transport did work, since an answer arrived. The refusal is reported beside it, in the
  // failure and the error text, and the caller keeps the 302.
  EXPECT_TRUE(other.transport_ok);
  EXPECT_EQ(other.status, 302);
  EXPECT_NE(other.error.find("не выполнена"), std::string::npos) << other.error;
  EXPECT_EQ(other.failure, platform::HttpFailure::redirect_refused);
  // The result alone could not show whether a request had gone out; the other server's empty log
  // does.
  EXPECT_TRUE(elsewhere.requests().empty()) << "the redirect to another port was followed";

  const auto circle = platform::http_exchange(get(server.url("/circle")));
  EXPECT_EQ(circle.status, 302);
  EXPECT_EQ(circle.failure, platform::HttpFailure::too_many_redirects) << circle.error;

  // A POST is never sent on, not even to the same origin.
  auto post = get(server.url("/start"));
  post.method = "POST";
  post.body = "{}";
  EXPECT_EQ(platform::http_exchange(post).status, 302);
}

TEST(WinHttp, ATricklingAnswerEndsAtTheDeadline) {
  // Every byte comes well within the per-wait time-out, so only the whole call's bound ends it.
  LoopbackServer server([](SOCKET s, const std::string&, const std::atomic<bool>& stop) {
    // Promises 100000 bytes of which at most 100 are sent, so the client cannot take the body for
    // complete.
    if (!LoopbackServer::send_all(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
    for (int i = 0; i < 100 && !stop; ++i) {
      // A failed send means the client has hung up, and the handler leaves early instead of
      // trickling on. The pause of 300 ms is well under the client's 1 s.
      if (!LoopbackServer::send_all(s, "x")) return;
      Sleep(300);
    }
  });
  const auto [r, took] = timed_get(server.url());
  EXPECT_FALSE(r.transport_ok);
  EXPECT_NE(r.error.find("WinHTTP 12002"), std::string::npos) << r.error;
  EXPECT_EQ(r.failure, platform::HttpFailure::timeout);
  // Far below the 30 s the server would keep trickling.
  EXPECT_LT(took, 10.0);
}

}  // namespace
}  // namespace korvi
