#include <gtest/gtest.h>

#include "service/http_client.h"
#include "test_support/loopback_peers.h"

namespace korvi::http {
namespace {

// The client names the kind of failure itself, so no caller reads it from the library's text.
TEST(HttpFailureKind, ComesFromTheTransport) {
  test::SilentPeer silent;
  test::BlackHolePeer black_hole;
  const int refusing = test::refusing_port();
  struct Case {
    const char* name;
    int port;
    HttpFailure kind;
  };
  const Case cases[] = {
      {"accepts and never answers", silent.port(), HttpFailure::timeout},
      {"the connect never completes", black_hole.port(), HttpFailure::timeout},
      {"nothing listens", refusing, HttpFailure::connection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto url = "http://127.0.0.1:" + std::to_string(c.port) + "/sub";
    const Response r = _direct_opener(get_request(url, 1.0, 1024, {}));
    EXPECT_FALSE(r.transport_ok);
    EXPECT_EQ(r.failure, c.kind) << r.error;
    EXPECT_FALSE(r.error.empty());
  }
}

}  // namespace
}  // namespace korvi::http
