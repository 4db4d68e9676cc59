#pragma once
// The headless client as a real process for end-to-end tests: a fresh data directory, a private
// GSettings keyfile, the stand-in service with a signed-in account, and korvi-cli connect with its
// output in a file. Link with korvi_standin_support; define KORVI_CLI_EXE.
#include <httplib.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/json.h"
#include "test_support/standin.h"
#include "test_support/temp_dir.h"
#include "test_support/v2ray_node.h"

namespace korvi::test {

// Process ids whose command line contains every one of the given pieces.
inline std::vector<pid_t> pids_with_cmdline(const std::vector<std::string>& pieces) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd;
    try {
      // A process may end while it is read.
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      cmd.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (...) {
      continue;
    }
    for (auto& c : cmd) {
      if (c == '\0') c = ' ';
    }
    if (cmd.empty()) continue;
    bool all = true;
    for (const auto& p : pieces) all = all && cmd.find(p) != std::string::npos;
    if (all) out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pred();
}

class ConnectClientWorld {
 public:
  ConnectClientWorld() : standin_(root_.path()) {
    std::filesystem::create_directories(data_dir());
    std::filesystem::create_directories(xdg());
    // The client, the crash watcher and gsettings below all use this keyfile, never the desktop.
    ::setenv("XDG_CONFIG_HOME", xdg().c_str(), 1);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    standin_.add_account("demo", "demo-pass");
  }

  std::filesystem::path root() const { return root_.path(); }
  std::filesystem::path data_dir() const { return root_.path() / "data"; }
  std::filesystem::path xdg() const { return root_.path() / "xdg"; }
  std::filesystem::path keyfile() const { return xdg() / "glib-2.0" / "settings" / "keyfile"; }
  std::filesystem::path output_file() const { return root_.path() / "client.out"; }
  const StandinService& standin() const { return standin_; }

  std::string login_token() {
    httplib::Client cli("127.0.0.1", standin_.port());
    auto res = cli.Post("/api/v1/auth/login", app::json{{"login", "demo"}, {"password", "demo-pass"}}.dump(),
                        "application/json");
    if (!res) return {};
    app::json a = app::json::parse(res->body, nullptr, false);
    return a.is_object() ? a.value("token", "") : "";
  }

  // servers.json with the nodes, the stand-in as every endpoint and a signed-in session.
  void write_servers(const std::vector<app::json>& nodes, const app::json& extra = app::json::object()) {
    const std::string b = standin_.base_url();
    app::json s = {
        {"servers", nodes},
        {"mode", "proxy"},
        {"autonode", false},
        {"autofailover", true},
        {"auth_login", "demo"},
        {"auth_token", login_token()},
        {"web_base", b},
        {"ipapi_base", b},
        {"probe_urls",
         app::json::array({b + "/json/?lang=ru", b + "/generate_204", b + "/", b + "/generate_204"})},
        {"socks_probe_targets", app::json::array({"127.0.0.1:" + std::to_string(standin_.port())})}};
    for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
    std::ofstream(data_dir() / "servers.json") << s.dump(4);
  }

  // gsettings on the private keyfile; its output.
  std::string gsettings(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/gsettings"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto log = root_.path() / "gsettings.out";
    std::filesystem::remove(log);
    run_program(argv, log);
    std::string out = test::read_file(log);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  std::string proxy_mode() { return gsettings({"get", "org.gnome.system.proxy", "mode"}); }
  std::string http_port() { return gsettings({"get", "org.gnome.system.proxy.http", "port"}); }

  // The user's own proxy before any session: something the restore must bring back exactly.
  void seed_user_proxy() {
    gsettings({"set", "org.gnome.system.proxy", "mode", "manual"});
    gsettings({"set", "org.gnome.system.proxy.http", "host", "corp.example"});
    gsettings({"set", "org.gnome.system.proxy.http", "port", "3128"});
  }

  bool start_client(const std::vector<std::string>& extra_args = {"connect"},
                    const std::filesystem::path& resource_dir = KORVI_XRAY_SHIM_DIR,
                    const std::string& store = "gnome") {
    std::vector<std::string> argv = {
        KORVI_CLI_EXE,   "--data-dir", data_dir().string(), "--resource-dir", resource_dir.string(),
        "--proxy-store", store};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    std::filesystem::remove(output_file());
    return client_.start(argv, output_file());
  }
  ChildProcess& client() { return client_; }
  std::string output() const { return test::read_file(output_file()); }
  std::string app_log() const { return test::read_file(data_dir() / "app.log"); }
  int count(const std::string& text) const {
    const std::string out = output();
    int n = 0;
    for (auto pos = out.find(text); pos != std::string::npos; pos = out.find(text, pos + 1)) ++n;
    return n;
  }
  bool wait_output(const std::string& text, int times = 1,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return eventually([&] { return count(text) >= times; }, timeout);
  }
  // Sends sig and waits for the exit; the exit code or -1.
  int stop_client(int sig = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    if (client_.pid() > 0) ::kill(client_.pid(), sig);
    return client_.wait(timeout);
  }

  // Processes started for this world's data directory (cores, the crash watcher).
  std::vector<pid_t> own_processes() const { return pids_with_cmdline({data_dir().string()}); }
  std::vector<pid_t> core_processes() const {
    return pids_with_cmdline({(data_dir() / "xray_config.json").string()});
  }

 private:
  TempDir root_;
  StandinService standin_;
  ChildProcess client_;
};

}  // namespace korvi::test
