#include <curl/curl.h>
#include <gtest/gtest.h>

#include "app/constants.h"
#include "app/environment.h"
#include "cores/config_file.h"
#include "cores/core_launch.h"
#include "cores/xray_config.h"
#include "test_support/private_network.h"
#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"

namespace korvi {

using app::HTTP_PROXY_URL, app::PROXY_PORT_HTTP, app::PROXY_PORT_SOCKS, app::set_data_dir;
using cores::CoreLaunch, cores::XRAY_IMAGE_PREFIX, cores::XRAY_PORTS_TIMEOUT_MS, cores::build_xray_config,
    cores::write_config_file, cores::xray_executable_name, cores::xray_launch;
namespace {

// The variable exists only so that the call runs during static initialization, before the tests
// start. GoogleTest takes ownership of the environment object, so nothing here deletes it.
[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new test::PrivateNetworkEnvironment);

// A name nobody can resolve: the request only arrives because the remote node redirects every
// connection to the local HTTP server.
constexpr const char* kProbeUrl = "http://korvi-node.invalid/probe";

// libcurl may call this several times for one body, so the data is appended. Returning any count
// other than size * n would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Fetched {
  long status = 0;
  std::string body;
  std::string error;
};

Fetched fetch_through(const std::string& proxy) {
  Fetched f;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, kProbeUrl);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  // The option is read as a long through variadic arguments, hence the L; 10000 ms covers the
  // whole transfer.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &f.body);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) f.error = curl_easy_strerror(rc);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(c);
  return f;
}

// The kernel cuts the name in comm to 15 characters, so a longer executable name comes back
// shortened; the caller compares only a prefix.
std::string image_name(pid_t pid) {
  std::string comm = test::read_file("/proc/" + std::to_string(pid) + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

struct Case {
  const char* name;
  test::V2rayNodeOptions options;
};
// Readable test names in ctest instead of a byte dump.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class V2rayTunnel : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!test::v2ray_available()) GTEST_SKIP() << "v2ray не установлен: scripts/bootstrap ставит его";
    // The ports are fixed, so another process holding either one could answer in place of the
    // core. A fatal failure in SetUp keeps the test body from running.
    ASSERT_FALSE(test::port_accepts(PROXY_PORT_HTTP) || test::port_accepts(PROXY_PORT_SOCKS))
        << "локальные порты 41088/41089 уже заняты другим процессом";
    set_data_dir(data_.path());
  }
  test::TempDir data_;
};

// The configuration built for the node, run by the shim the program would start as Xray, carries
// HTTP and SOCKS requests through the remote node.
TEST_P(V2rayTunnel, RequestsReachTheServerThroughTheNode) {
  test::HttpServer http("korvi через узел");
  ASSERT_GT(http.port(), 0);
  // A copy, because the redirect target is only known now that the HTTP server has its port.
  test::V2rayNodeOptions opt = GetParam().options;
  opt.redirect = "127.0.0.1:" + std::to_string(http.port());
  test::V2rayNode remote;
  ASSERT_TRUE(remote.start(opt)) << remote.error();

  auto built = build_xray_config(remote.node());
  ASSERT_TRUE(built.ok()) << built.error();
  CoreLaunch launch = xray_launch(std::filesystem::path(KORVI_XRAY_SHIM_DIR) / xray_executable_name());
  // The call returns an error on failure, so a false result means the file was written.
  ASSERT_FALSE(write_config_file(launch.config_file, *built));

  test::ChildProcess core;
  ASSERT_TRUE(core.start(launch.argv, launch.log_file, launch.working_dir));
  const auto wait = std::chrono::milliseconds(XRAY_PORTS_TIMEOUT_MS);
  // Both ports must accept connections before the first fetch, or the requests would race the
  // start of the core.
  ASSERT_TRUE(test::wait_for_port(PROXY_PORT_HTTP, wait, &core) &&
              test::wait_for_port(PROXY_PORT_SOCKS, wait, &core))
      << test::read_file(launch.log_file);
  EXPECT_EQ(image_name(core.pid()).rfind(XRAY_IMAGE_PREFIX, 0), 0u) << image_name(core.pid());

  Fetched via_http = fetch_through(HTTP_PROXY_URL);
  EXPECT_EQ(via_http.error, "");
  EXPECT_EQ(via_http.status, 200);
  EXPECT_EQ(via_http.body, http.body());
  // A client sends a full URL to an HTTP proxy; the bare path here shows the request was rewritten
  // on its way to the server.
  EXPECT_EQ(http.last_request_line(), "GET /probe HTTP/1.1");

  // socks5h leaves the name lookup to the proxy. With plain socks5 curl would look up the .invalid
  // name itself and fail before sending the request.
  Fetched via_socks = fetch_through("socks5h://127.0.0.1:" + std::to_string(PROXY_PORT_SOCKS));
  EXPECT_EQ(via_socks.error, "");
  EXPECT_EQ(via_socks.body, http.body());
  // One request over HTTP and one over SOCKS, with no repeats.
  EXPECT_EQ(http.requests(), 2);

  // Without the node nothing gets through: the core has no other way out to the server.
  remote.stop();
  // The body is compared rather than the error, since a proxy may answer with an error page of its
  // own, which curl counts as a completed transfer.
  EXPECT_NE(fetch_through(HTTP_PROXY_URL).body, http.body());
  // A core that had exited would also make the fetch above fail, so it must still be running for
  // that check to mean anything.
  EXPECT_TRUE(core.running()) << test::read_file(launch.log_file);
}

using test::NodeKind;
INSTANTIATE_TEST_SUITE_P(Nodes, V2rayTunnel,
                         ::testing::Values(Case{"vmess_tcp", {NodeKind::vmess, "tcp", false, ""}},
                                           Case{"vless_tcp", {NodeKind::vless, "tcp", false, ""}},
                                           Case{"trojan_tls", {NodeKind::trojan, "tcp", true, ""}},
                                           Case{"shadowsocks_tcp", {NodeKind::shadowsocks, "tcp", false, ""}},
                                           Case{"vless_ws_tls", {NodeKind::vless, "ws", true, ""}},
                                           Case{"vmess_h2_tls", {NodeKind::vmess, "h2", true, ""}}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest appends this to the test name, so it must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvi
