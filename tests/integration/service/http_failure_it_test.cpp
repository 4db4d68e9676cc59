#include <gtest/gtest.h>

#include "service/http_client.h"
#include "test_support/loopback_peers.h"

namespace korvi::http {
namespace {

// The client names the kind and the cause of a failure itself, so no caller reads them from the
// library's text, and the user reads the cause in Russian.
TEST(HttpFailureKind, ComesFromTheTransport) {
  test::SilentPeer silent;
  test::BlackHolePeer black_hole;
  const int refusing = test::refusing_port();
  const std::string refusing_proxy = "http://127.0.0.1:" + std::to_string(test::refusing_port());
  struct Case {
    const char* name;
    int port;
    std::string proxy;
    HttpFailure kind;
    HttpCause cause;
    const char* description;
  };
  const Case cases[] = {
      {"accepts and never answers", silent.port(), "", HttpFailure::timeout, HttpCause::timeout,
       "время ожидания истекло"},
      {"the connect never completes", black_hole.port(), "", HttpFailure::timeout, HttpCause::timeout,
       "время ожидания истекло"},
      {"nothing listens", refusing, "", HttpFailure::connection, HttpCause::refused,
       "сервер отклонил соединение"},
      {"the proxy is not there", silent.port(), refusing_proxy, HttpFailure::connection, HttpCause::proxy,
       "прокси недоступен"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto url = "http://127.0.0.1:" + std::to_string(c.port) + "/sub";
    const auto request = get_request(url, 1.0, 1024, {});
    const Response r = c.proxy.empty() ? _direct_opener(request) : _proxied_opener(request, c.proxy);
    EXPECT_FALSE(r.transport_ok);
    EXPECT_EQ(r.failure, c.kind) << r.error;
    EXPECT_EQ(r.cause, c.cause) << r.error;
    // The library's own text stays for the log.
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(failure_description(r), c.description);
  }
}

}  // namespace
}  // namespace korvi::http
