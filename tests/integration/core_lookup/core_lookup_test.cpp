/*
 * Checks how the program finds its proxy and tunnel cores, which running sing-box it sweeps away,
 * and whether v2ray can stand in for Xray. The lookup tests place small scripts in temporary
 * folders and point the resource base and PATH at them. The fallback tests go further: they start
 * a remote v2ray node and a local HTTP server, launch the core through the engine's own steps and
 * fetch a page through the local proxy. The data folder and resource base are settings of the
 * whole process, so each fixture sets them anew.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

#include "app/constants.h"
#include "app/environment.h"
#include "cores/config_file.h"
#include "cores/core_launch.h"
#include "cores/xray_config.h"
#include "engine/core_processes.h"
#include "test_support/files.h"
#include "test_support/private_network.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"

namespace korvi {

using app::CONFIG_FILE, app::HTTP_PROXY_URL, app::XRAY_LOG_FILE, app::data_file, app::execution_dir,
    app::json, app::set_data_dir, app::set_resource_base;
using cores::CoreLookup, cores::ProxyCoreKind, cores::build_xray_config, cores::find_proxy_core,
    cores::find_tun_core, cores::proxy_core_missing_text, cores::tun_core_missing_text,
    cores::write_config_file;
using nodes::AppState;
namespace {

namespace fs = std::filesystem;

// C linkage ties this declaration to the C library's variable even though it stands inside a
// namespace; posix_spawn below hands it to the child.
extern "C" char** environ;

[[maybe_unused]] auto* const private_network =
    ::testing::AddGlobalTestEnvironment(new test::PrivateNetworkEnvironment);

// With runnable set to false the file has the right name but no execute bit, which lets a test
// check that the lookup passes over it.
void put_program(const fs::path& p, bool runnable = true) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\nexit 0\n";
  fs::permissions(p, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    set_data_dir(data.path());
    set_resource_base(res());
  }
  // The resource base outlives the test, so it is cleared before the temporary folder it names is
  // removed.
  void TearDown() override { set_resource_base({}); }
  fs::path res() const { return root.path() / "res"; }
  fs::path bin1() const { return root.path() / "bin1"; }
  fs::path bin2() const { return root.path() / "bin2"; }

  test::TempDir root, data;
};

TEST_F(Lookup, ResourceFolderFirstThenPathAndV2rayOnlyWhenNoXray) {
  fs::create_directories(res());
  // The relative entry sits in the middle so that finding programs in bin2 also proves the search
  // carries on past it.
  test::ScopedEnv path("PATH", bin1().string() + ":relative:" + bin2().string());
  const std::string where = "искали xray в " + fs::absolute(res()).string() + ", " +
                            execution_dir().string() + ", xray и v2ray в PATH";

  // None anywhere: the message says which core and where.
  CoreLookup none = find_proxy_core();
  EXPECT_FALSE(none.found());
  EXPECT_EQ(proxy_core_missing_text(none), "Модуль xray не найден: " + where);
  EXPECT_EQ(tun_core_missing_text(find_tun_core()), "Ядро sing-box не найдено: искали sing-box в " +
                                                        fs::absolute(res()).string() + ", " +
                                                        execution_dir().string() + " и в PATH");

  // An empty expected path means nothing was found; the kind then stays xray.
  struct Step {
    const char* name;
    fs::path add;
    bool runnable;
    fs::path expected;
    ProxyCoreKind kind;
  };
  // Each step adds one file; the lookup's answer after it.
  const Step steps[] = {
      {"v2ray not runnable", bin2() / "v2ray", false, {}, ProxyCoreKind::xray},
      {"only v2ray", bin1() / "v2ray", true, bin1() / "v2ray", ProxyCoreKind::v2ray},
      {"xray later on PATH beats v2ray", bin2() / "xray", true, bin2() / "xray", ProxyCoreKind::xray},
      {"resource folder beats PATH", res() / "xray", true, res() / "xray", ProxyCoreKind::xray},
  };
  // Files from earlier steps stay in place, so the order matters. In the third step bin1/v2ray
  // comes first on PATH, yet bin2/xray has to win; in the fourth, res/xray has to beat both.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    put_program(s.add, s.runnable);
    CoreLookup l = find_proxy_core();
    EXPECT_EQ(l.executable, s.expected);
    EXPECT_EQ(l.proxy, s.kind);
  }

  put_program(bin2() / "sing-box");
  EXPECT_EQ(find_tun_core().executable, bin2() / "sing-box");
  put_program(res() / "sing-box");
  EXPECT_EQ(find_tun_core().executable, res() / "sing-box");
}

// A sing-box taken from PATH may be the system's own service: the sweep of leftovers, which knows a
// shipped core by its path, leaves it alone.
TEST_F(Lookup, TheOrphanSweepLeavesASystemSingboxAlone) {
  test::ScopedEnv path("PATH", bin1().string());
  for (const fs::path& dir : {bin1(), res()}) {
    SCOPED_TRACE(dir.string());
    fs::create_directories(dir);
    // A real copy of sleep, not a link, gives the running process an executable path inside this
    // folder, and it stays alive for 30 seconds unless it is killed.
    fs::copy_file("/bin/sleep", dir / "sing-box", fs::copy_options::overwrite_existing);
    const std::string exe = (dir / "sing-box").string();
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    AppState state;
    // Both passes name the running file itself as the core, so only its folder, on PATH or in the
    // resource base, can change the outcome.
    engine::CoreProcesses cores(state, engine::CorePlatform::real(), engine::CoreFiles{dir / "sing-box"});
    cores._kill_orphan_singbox();
    int status = 0;
    bool gone = false;
    // Waits at most 30 × 50 ms = 1.5 s. A killed child remains a zombie until waitpid collects it,
    // so collecting it is the test for its end; the bin1 pass uses up the whole wait.
    for (int i = 0; i < 30 && !gone; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gone = ::waitpid(pid, &status, WNOHANG) == pid;
    }
    EXPECT_EQ(gone, dir == res()) << "only the shipped core is swept";
    // Once collected, the pid may belong to another process, so only a child that is still running
    // is signalled.
    if (!gone) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
}

struct Kind {
  const char* name;
  test::V2rayNodeOptions options;
};
// GoogleTest finds this by its name and prints the case's name in failures instead of raw bytes.
void PrintTo(const Kind& k, std::ostream* os) {
  *os << k.name;
}

// v2ray as the engine starts it: found on PATH, its version asked, started on the configuration
// the program writes for Xray.
class V2rayFallback : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (!test::v2ray_available()) GTEST_SKIP() << "v2ray is not installed (scripts/bootstrap installs it)";
    set_data_dir(data.path());
    // This folder is never created, which leaves PATH as the place where the core is found.
    set_resource_base(root.path() / "empty");
    fs::create_directories(root.path() / "bin");
    fs::create_symlink(KORVI_V2RAY_EXECUTABLE, root.path() / "bin" / "v2ray");
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped the test, and then no core processes object exists.
    if (cores) cores->_kill_xray();
    set_resource_base({});
  }

  test::TempDir root, data;
  AppState state;
  // Declared after the state it is built on, so it is destroyed first.
  std::unique_ptr<engine::CoreProcesses> cores;
};

// libcurl may deliver the body in several pieces, hence the append; returning anything but the
// full byte count would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

std::string fetch_through_local_proxy() {
  std::string body;
  CURL* c = curl_easy_init();
  // Names under .invalid never resolve, so a body can come back only if the request travels
  // through the proxy and the node redirects it.
  curl_easy_setopt(c, CURLOPT_URL, "http://korvi-node.invalid/probe");
  curl_easy_setopt(c, CURLOPT_PROXY, HTTP_PROXY_URL);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // The result code is dropped: a failed transfer leaves a missing or partial body, and the
  // caller's comparison fails on that.
  curl_easy_perform(c);
  curl_easy_cleanup(c);
  return body;
}

TEST_P(V2rayFallback, CarriesTheNodeThroughTheEnginesOwnStart) {
  test::ScopedEnv path("PATH", (root.path() / "bin").string());
  cores = std::make_unique<engine::CoreProcesses>(state, engine::CorePlatform::real(), engine::CoreFiles{});
  test::HttpServer http("korvi через v2ray");
  test::V2rayNodeOptions opt = GetParam().options;
  // The node sends the traffic to this server whatever host the request names, which is how the
  // unresolvable address gets an answer.
  opt.redirect = "127.0.0.1:" + std::to_string(http.port());
  test::V2rayNode remote;
  ASSERT_TRUE(remote.start(opt)) << remote.error();

  json node = remote.node();
  if (opt.kind == test::NodeKind::vless && opt.network == "tcp") node["type"] = "raw";  // Xray's name for tcp
  auto built = build_xray_config(node);
  ASSERT_TRUE(built.ok()) << built.error();
  std::string config = *built;
  // An empty optional means the configuration was accepted for the core that was found.
  ASSERT_EQ(cores->fit_xray_config(config), std::nullopt);
  // Has to come before the spawn, which is given no configuration and relies on the file; a true
  // result here is an error.
  ASSERT_FALSE(write_config_file(data_file(CONFIG_FILE), config));
  ASSERT_TRUE(cores->_spawn_xray().ok);
  ASSERT_TRUE(cores->_wait_for_ports(8.0)) << test::read_file(data_file(XRAY_LOG_FILE));
  EXPECT_EQ(fetch_through_local_proxy(), http.body());
  EXPECT_TRUE(cores->xray_running());
  // The diagnostics name it once its version is known.
  std::string names;
  // The version becomes known some time after the start, so the names are polled for up to 100 ×
  // 50 ms = 5 s.
  for (int i = 0; i < 100 && names.find("4.") == std::string::npos; ++i) {
    names = cores->core_names().proxy;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // rfind with position 0 can match only at the start, making this a prefix check.
  EXPECT_EQ(names.rfind("v2ray 4.", 0), 0u) << names;
  EXPECT_NE(names.find(" — без REALITY"), std::string::npos) << names;
}

using test::NodeKind;
INSTANTIATE_TEST_SUITE_P(Kinds, V2rayFallback,
                         ::testing::Values(Kind{"vmess_tcp", {NodeKind::vmess, "tcp", false, ""}},
                                           Kind{"vless_raw", {NodeKind::vless, "tcp", false, ""}},
                                           Kind{"trojan_tls", {NodeKind::trojan, "tcp", true, ""}},
                                           Kind{"shadowsocks_tcp", {NodeKind::shadowsocks, "tcp", false, ""}},
                                           Kind{"vless_ws_tls", {NodeKind::vless, "ws", true, ""}},
                                           Kind{"vmess_h2_tls", {NodeKind::vmess, "h2", true, ""}},
                                           Kind{"trojan_ws_tls", {NodeKind::trojan, "ws", true, ""}}),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           // The name becomes the last part of the test's name, as in
                           // Kinds/V2rayFallback.CarriesTheNodeThroughTheEnginesOwnStart/vmess_tcp,
                           // so it has to be unique and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvi
