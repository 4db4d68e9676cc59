// The log view's reading: last lines, then only what was appended, and nothing secret shown.
#include "service/log_follow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support/temp_dir.h"

namespace korvi::service {
namespace {

void append(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

TEST(LogFollower, LastLinesThenOnlyCompleteAppendedOnesThroughRotation) {
  korvi::test::TempDir dir;
  const auto path = dir.path() / "app.log";
  LogFollower follower(path, 500);
  EXPECT_TRUE(follower.read_new().empty());  // not there yet

  for (int i = 1; i <= 600; ++i) append(path, "line " + std::to_string(i) + "\n");
  auto first = follower.read_new();
  ASSERT_EQ(first.size(), 500u);
  EXPECT_EQ(first.front(), "line 101");
  EXPECT_EQ(first.back(), "line 600");
  EXPECT_TRUE(follower.read_new().empty());

  append(path, "written\r\nhalf of a li");
  EXPECT_EQ(follower.read_new(), std::vector<std::string>{"written"});
  append(path, "ne\n");
  EXPECT_EQ(follower.read_new(), std::vector<std::string>{"half of a line"});

  // Rotated: the new, shorter file is read from its start.
  std::filesystem::rename(path, dir.path() / "app.log.1");
  append(path, "fresh\n");
  EXPECT_EQ(follower.read_new(), std::vector<std::string>{"fresh"});
}

TEST(LogFollower, AHugeFileIsReadFromItsTailOnly) {
  korvi::test::TempDir dir;
  const auto path = dir.path() / "xray.log";
  {
    std::ofstream out(path, std::ios::binary);
    const std::string filler(200, 'x');
    for (int i = 0; i < 20000; ++i) out << i << ' ' << filler << '\n';  // about 4 MB
  }
  LogFollower follower(path, 3);
  EXPECT_EQ(follower.read_new().back().substr(0, 6), "19999 ");
}

TEST(LogRedactor, SecretsLinksIdsAndPairsAreMaskedOrdinaryTextStays) {
  const std::string token = "tok-8f2a9c41d7e6";
  const std::string sub = "https://sub.example.net/s/Zq81fKx0pLmN3vB7";
  const LogRedactor redact({token, sub, "hunter2pass", "abc"});
  const struct {
    std::string line, shown;
  } cases[] = {
      {"[t] token " + token + " in use", "[t] token ••• in use"},
      {"[t] Подписка " + sub + " загружена", "[t] Подписка ••• загружена"},
      {"GET https://cdn.example.org/sub/Ab12Cd34Ef56Gh78Ij?token=zzz&x=1 failed",
       "GET https://cdn.example.org/sub/•••?••• failed"},
      {"proxy http://user:pw@10.0.0.1:8080/ set", "proxy http://•••@10.0.0.1:8080/ set"},
      {"import vless://5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab@h.example:443?security=tls#DE done",
       "import vless://••• done"},
      {"proxy/vless: user 5B1F3C2A-9D4E-4F6A-8B7C-0123456789AB rejected", "proxy/vless: user ••• rejected"},
      {R"({"password": "s3cr3t", "server": "h.example"})", R"({"password": "•••", "server": "h.example"})"},
      {"Authorization: Bearer eyJhbGciOi.x", "Authorization: Bearer •••"},
      {"trojan password=hunter2pass port 443", "trojan password=••• port 443"},
      {"Сервис недоступен (http://127.0.0.1:9/api/v1/auth/login): Failed to connect",
       "Сервис недоступен (http://127.0.0.1:9/api/v1/auth/login): Failed to connect"},
      {"abc is too short to be masked alone", "abc is too short to be masked alone"},
      {std::string("bad \xff byte"), "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact(c.line), c.shown) << c.line;
}

}  // namespace
}  // namespace korvi::service
