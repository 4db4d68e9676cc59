/*
 * Runs the command line program against a loopback server and checks its exit code, its JSON
 * lines, its error text and the settings file it leaves behind. Every command works on the same
 * data folder, so each step of the long test starts from what the one before stored. The server's
 * answer is changed between commands to tell a first import from a refresh and from a failure.
 */
#include <gtest/gtest.h>

#include "app/json.h"
#include "subscription_server.h"
#include "test_support/cli_runner.h"

namespace korvi::test {
namespace {

// Only text ended by a newline is parsed, so a cut-off last line is dropped, while a complete line
// that is not JSON throws and fails the test.
std::vector<json> lines(const std::string& out) {
  std::vector<json> parsed;
  std::size_t start = 0;
  for (auto end = out.find('\n'); end != std::string::npos; start = end + 1, end = out.find('\n', start))
    parsed.push_back(json::parse(out.substr(start, end - start)));
  return parsed;
}

class SubscriptionCliTest : public CliFixture {
 protected:
  json file() const { return json::parse(read_file(data() / "servers.json")); }
  std::vector<std::string> sourced_hosts() const {
    std::vector<std::string> out;
    const json stored = file();
    // The address is stored protected; its nodes carry the record's id.
    const std::string id = stored["subscriptions"].at(0).value("id", "");
    // Nodes without a source read as empty text too, so an empty id would match the pasted ones.
    EXPECT_FALSE(id.empty());
    for (const auto& n : stored["servers"])
      if (n.value("source", "") == id) out.push_back(n.value("ip", ""));
    return out;
  }
  SubscriptionServer server;
  // Needs the server's port, so it must stay declared after server. The server looks up paths
  // without the query, which is why answers are set for the bare path.
  std::string url = server.url("/s/3f9c?token=s3cr3t-token");
};

TEST_F(SubscriptionCliTest, SubscribeListUpdateAndFail) {
  server.set("/s/3f9c", {200, "trojan://p@one.com:443#1\ntrojan://p@two.com:443#2\n"});
  CliResult r = run({"subscribe", url});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["host"], "127.0.0.1");
  EXPECT_EQ(out[0]["added"], 2);
  EXPECT_EQ(out[0]["message"], "Импортировано 2 узла");
  EXPECT_EQ(sourced_hosts(), (std::vector<std::string>{"one.com", "two.com"}));

  r = run({"subscriptions"});
  ASSERT_EQ(r.code, 0) << r.err;
  out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["host"], "127.0.0.1");
  EXPECT_EQ(out[0]["count"], 2);
  EXPECT_EQ(out[0]["added"], out[0]["updated"]);
  EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos);

  // The same address again is a refresh; update refreshes every one.
  server.set("/s/3f9c", {200, "trojan://p@three.com:443#3\n"});
  r = run({"subscribe", url});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines(r.out).at(0)["replaced"], 2);
  server.set("/s/3f9c", {200, "trojan://p@four.com:443#4\n"});
  r = run({"subscriptions", "update"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sourced_hosts(), (std::vector<std::string>{"four.com"}));
  EXPECT_EQ(file()["subscriptions"].size(), 1u);

  // A failure says why, on both streams, and leaves the file as it was.
  server.set("/s/3f9c", {404});
  // The whole text is compared, so even a changed timestamp would show.
  const std::string before = read_file(data() / "servers.json");
  r = run({"subscriptions", "update"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines(r.out).at(0)["fetched"], false);
  EXPECT_EQ(r.err, "Подписка 127.0.0.1 не загружена: сервер ответил 404\n");
  EXPECT_EQ(read_file(data() / "servers.json"), before);
  EXPECT_EQ(app_log().find("s3cr3t"), std::string::npos);
  EXPECT_NE(app_log().find("Подписка 127.0.0.1"), std::string::npos);
}

TEST_F(SubscriptionCliTest, RefusesWhatIsNoSubscriptionAddress) {
  // No address, a wrong scheme, one address too many and an unknown word: each is a usage error
  // with code 2, unlike the code 1 of a failed download.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"subscribe"},
                                               {"subscribe", "ftp://127.0.0.1/x"},
                                               {"subscribe", url, url},
                                               {"subscriptions", "всё"}}) {
    CliResult r = run(args);
    EXPECT_EQ(r.code, 2) << args.back();
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_EQ(server.requests(), 0);
}

}  // namespace
}  // namespace korvi::test
