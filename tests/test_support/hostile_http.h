#pragma once
// A loopback HTTP server that answers every request as a hostile or broken service would: with a
// redirect somewhere else, with an answer that trickles in, or with a fixed JSON body. It records
// what reached it, so a test can tell that nothing was sent on to another server.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvi::test {

class HostileServer {
 public:
  struct Seen {
    std::string method, target, body;
  };

  explicit HostileServer(const std::string& host = "127.0.0.1") : host_(host) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    port_ = server_.bind_to_any_port(host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~HostileServer() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::string base_url() const { return "http://" + host_ + ":" + std::to_string(port_); }
  int port() const { return port_; }

  // Every request (or only those for only_path) answered with this status and Location; the
  // others get the JSON answer.
  void redirect(int status, std::string location, std::string only_path = "") {
    std::lock_guard lock(mu_);
    mode_ = Mode::redirect;
    status_ = status;
    location_ = std::move(location);
    only_path_ = std::move(only_path);
  }
  // Every request answered 200 with this JSON object.
  void json_answer(std::string body) {
    std::lock_guard lock(mu_);
    mode_ = Mode::json;
    text_ = std::move(body);
  }
  // Every request answered 200 with a body that keeps coming: one chunk every interval, count
  // chunks in all.
  void trickle(std::string chunk, std::chrono::milliseconds interval, int count) {
    std::lock_guard lock(mu_);
    mode_ = Mode::trickle;
    chunk_ = std::move(chunk);
    interval_ = interval;
    count_ = count;
  }

  std::vector<Seen> seen() const {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  enum class Mode { json, redirect, trickle };

  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu_);
    // A request through a proxy names the whole URL; a direct one only the path.
    seen_.push_back({req.method, req.target.empty() ? req.path : req.target, req.body});
    switch (mode_) {
      case Mode::redirect:
        if (only_path_.empty() || req.path == only_path_) {
          res.status = status_;
          res.set_header("Location", location_);
          res.set_content("{}", "application/json");
          break;
        }
        [[fallthrough]];
      case Mode::json:
        res.set_content(text_, "application/json");
        break;
      case Mode::trickle: {
        const std::string chunk = chunk_;
        const auto interval = interval_;
        auto left = std::make_shared<int>(count_);
        res.set_chunked_content_provider("application/json",
                                         [this, chunk, interval, left](std::size_t, httplib::DataSink& sink) {
                                           std::this_thread::sleep_for(interval);
                                           if (stopping_ || (*left)-- <= 0) {
                                             sink.done();
                                             return true;
                                           }
                                           return sink.write(chunk.data(), chunk.size());
                                         });
        break;
      }
    }
  }

  std::string host_;
  httplib::Server server_;
  int port_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  Mode mode_ = Mode::json;
  int status_ = 200;
  std::string text_ = "{\"ok\": true}";
  std::string location_, only_path_, chunk_;
  std::chrono::milliseconds interval_{0};
  int count_ = 0;
  std::vector<Seen> seen_;
};

}  // namespace korvi::test
