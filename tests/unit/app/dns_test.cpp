#include "platform/dns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "test_support/temp_dir.h"

namespace korvi {
namespace {

namespace fs = std::filesystem;

TEST(DnsFlush, RunsTheCommandWithoutShellAndWaitsForIt) {
  test::TempDir dir;
  fs::path script = dir.path() / "flush";
  fs::path marker = dir.path() / "done";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nsleep 0.2\necho noise; echo noise >&2\nprintf '%s' \"$1\" > \"$2\"\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  // An argument with a space and a quote reaches the program as one argument.
  auto dns = platform::make_command_dns_cache(script.string(), {"flush-caches; x'y", marker.string()});
  dns->flush_dns();
  std::ifstream in(marker);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, "flush-caches; x'y");
}

TEST(DnsFlush, MissingProgramIsIgnored) {
  EXPECT_NO_THROW(platform::make_command_dns_cache("/nonexistent/resolvectl", {"flush-caches"})->flush_dns());
  EXPECT_NO_THROW(platform::make_command_dns_cache("", {})->flush_dns());
  EXPECT_NE(platform::make_default_dns_cache(), nullptr);  // finding the tool does not run it
}

}  // namespace
}  // namespace korvi
