#pragma once
// Starts tools/standin as a child process on a free loopback port for one test. Link the test with
// korvi_standin_support (it carries the executable's path).
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/json.h"

extern char** environ;

namespace korvi::test {

class StandinService {
 public:
  // Files go to `dir`: accounts.json, events.jsonl. Extra command-line arguments follow.
  explicit StandinService(const std::filesystem::path& dir, std::vector<std::string> extra_args = {})
      : dir_(dir) {
    // A new key per instance, passed on the command line below and sent back by admin() in a
    // header.
    std::random_device rd;
    admin_key_ = std::to_string(rd()) + std::to_string(rd());
    // Port 0 leaves the choice to the child, so parallel tests need not agree on ports.
    std::vector<std::string> args = {
        KORVI_STANDIN_EXE,      "--port",      "0",       "--accounts", accounts_file().string(), "--events",
        events_file().string(), "--admin-key", admin_key_};
    for (auto& a : extra_args) args.push_back(std::move(a));
    // These pointers go into the strings of args, so args must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe through which it reports its port.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or the read below would never see end of file if the
    // child exits without printing a line.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      throw std::runtime_error("standin did not start");
    }
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    // atoi gives 0 for empty or non-numeric text, which the next check treats as a failed start.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
      // A constructor that throws gets no destructor call, so the child has to be ended here.
      stop();
      throw std::runtime_error("standin printed no port: " + line);
    }
  }
  ~StandinService() { stop(); }
  StandinService(const StandinService&) = delete;
  StandinService& operator=(const StandinService&) = delete;

  // Waits up to 50 x 100 ms, about 5 seconds, after SIGTERM before SIGKILL. Both paths reap the
  // child and reset pid_, so a second call, such as the destructor's, does nothing.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path accounts_file() const { return dir_ / "standin_accounts.json"; }
  std::filesystem::path events_file() const { return dir_ / "standin_events.jsonl"; }

  // POSTs to an /admin/ path; the answer object, or a discarded value on failure.
  app::json admin(const std::string& path, const app::json& body = app::json::object()) const {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(5, 0);
    httplib::Headers headers = {{"X-Admin-Key", admin_key_}};
    auto res = cli.Post(path.c_str(), headers, body.dump(), "application/json");
    // No HTTP answer and an unparsable body both give a discarded value, which is not an object,
    // so callers need only one is_object() check.
    if (!res) return app::json(app::json::value_t::discarded);
    return app::json::parse(res->body, nullptr, false);
  }
  bool add_account(const std::string& login, const std::string& password,
                   const app::json& fields = app::json::object()) {
    app::json r =
        admin("/admin/add-account", app::json{{"login", login}, {"password", password}, {"fields", fields}});
    return r.is_object() && r.value("ok", false);
  }
  // One of none, 500, 401, hang, oversize, html, array.
  bool set_fault(const std::string& fault) {
    app::json r = admin("/admin/fault", app::json{{"fault", fault}});
    return r.is_object() && r.value("ok", false);
  }
  std::vector<app::json> requests() const {
    app::json r = admin("/admin/requests");
    std::vector<app::json> out;
    if (r.is_object() && r.contains("requests")) {
      for (const auto& e : r["requests"]) out.push_back(e);
    }
    return out;
  }
  std::size_t count_requests(const std::string& path) const {
    // Fetches the request list anew on each call and counts exact path matches.
    std::size_t n = 0;
    for (const auto& e : requests()) n += e.value("path", "") == path;
    return n;
  }
  std::vector<app::json> events() const {
    std::vector<app::json> out;
    std::ifstream in(events_file());
    std::string line;
    while (std::getline(in, line)) {
      app::json e = app::json::parse(line, nullptr, false);
      // A line that does not parse, such as one still being written, is skipped.
      if (!e.is_discarded()) out.push_back(e);
    }
    return out;
  }

 private:
  std::filesystem::path dir_;
  std::string admin_key_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace korvi::test
