/*
 * Serves prepared answers from an httplib server on a thread of its own, so a test can fetch over
 * real sockets and change the answers between requests. The constructor binds before it starts the
 * thread, which makes url() usable as soon as the object exists. The answer table is shared
 * between the test and the handlers under a mutex, while the request counter and the stop flag are
 * atomic. The destructor stops the server and joins the thread.
 */
#pragma once
// A loopback subscription server: each path answers as it was told to, and every request that
// reached it is counted.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace korvi::test {

class SubscriptionServer {
 public:
  struct Answer {
    // Not explicit, so tests can write an answer as {404} or {200, body}.
    Answer(int s = 200, std::string b = "", std::string where = "",
           std::chrono::milliseconds every = std::chrono::milliseconds(0))
        : status(s), body(std::move(b)), location(std::move(where)), trickle(every) {}
    int status;
    std::string body;
    std::string location;               // for a redirect
    std::chrono::milliseconds trickle;  // > 0: the body comes one byte per this interval
  };

  // With a certificate and key file it speaks https.
  explicit SubscriptionServer(const std::string& host = "127.0.0.1", const std::string& cert = "",
                              const std::string& key = "")
      : host_(host), scheme_(cert.empty() ? "http" : "https") {
    if (cert.empty()) {
      server_ = std::make_unique<httplib::Server>();
    } else {
      server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    }
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_->bind_to_any_port(host_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }
  ~SubscriptionServer() {
    // Set before stopping, so a trickled answer ends at its next interval instead of holding up
    // the join for the rest of its body.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  SubscriptionServer(const SubscriptionServer&) = delete;
  SubscriptionServer& operator=(const SubscriptionServer&) = delete;

  std::string url(const std::string& path) const {
    return scheme_ + "://" + host_ + ":" + std::to_string(port_) + path;
  }
  void set(const std::string& path, Answer answer) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(answer);
  }
  int requests() const { return requests_.load(); }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    // Counted before the lookup, so a request for an unknown path counts as well.
    ++requests_;
    Answer a;
    {
      std::lock_guard lock(mu_);
      // The path comes without its query: "/sub?token=x" finds the answer set for "/sub".
      auto it = answers_.find(req.path);
      if (it == answers_.end()) {
        res.status = 404;
        return;
      }
      // Copied so that the lock is released before a slow answer starts, and a later set() does
      // not change one already being sent.
      a = it->second;
    }
    res.status = a.status;
    if (!a.location.empty()) res.set_header("Location", a.location);
    if (a.trickle.count() == 0) {
      res.set_content(a.body, "text/plain");
      return;
    }
    // The provider is called again for each byte, and a lambda's own captures are const, so the
    // position lives behind a shared pointer.
    auto sent = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider("text/plain", [this, a, sent](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(a.trickle);
      if (stopping_ || *sent >= a.body.size()) {
        sink.done();
        return true;
      }
      // A failed write returns false, which ends the transfer when the client has gone.
      return sink.write(a.body.data() + (*sent)++, 1);
    });
  }

  std::string host_, scheme_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
};

}  // namespace korvi::test
