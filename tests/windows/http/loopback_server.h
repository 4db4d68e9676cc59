/*
 * Lets a test play the far end of an HTTP client with bytes of its own choosing and afterwards
 * look at what the client sent. The constructor binds a port the system picks and starts the
 * thread; serve() then takes a connection, reads and stores its request, and hands the socket to
 * the handler, which can write with send_all() and reply(). The request list is shared between
 * threads under mutex_. The destructor raises the stop flag and waits for the thread, so a handler
 * that runs long has to watch that flag.
 */
#pragma once
// A tiny HTTP server on a loopback port, in a thread of the test: each connection is answered by the
// test's handler, one at a time.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvi::test {

class LoopbackServer {
 public:
  // Gets the request (head and body) and answers on the socket; stop is set when the server goes.
  using Handler = std::function<void(SOCKET, const std::string& request, const std::atomic<bool>& stop)>;

  // The socket already listens when the thread starts, so a client may connect as soon as the
  // constructor returns and waits in the queue until serve() accepts it. If a step fails, port_
  // stays 0.
  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(listener_, 8) == 0 &&
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    // The join comes before closesocket because serve() uses listener_ until it returns.
    thread_.join();
    closesocket(listener_);
    WSACleanup();
  }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  static bool send_all(SOCKET s, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const int n = send(s, data.data() + done, static_cast<int>(data.size() - done), 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  static std::string reply(const std::string& status, const std::string& body,
                           const std::string& extra_headers = "") {
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
  }

 private:
  void serve() {
    while (!stop_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(listener_, &set);
      // Waits at most 50 ms, so stop_ is noticed soon even if nobody connects.
      timeval tv{0, 50 * 1000};
      if (select(0, &set, nullptr, nullptr, &tv) <= 0) continue;
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      DWORD wait_ms = 5000;
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
      const std::string request = read_request(c);
      {
        std::lock_guard lock(mutex_);
        // Stored before the handler runs, so a client that has its answer finds the request in
        // requests().
        requests_.push_back(request);
      }
      handler_(c, request, stop_);
      shutdown(c, SD_SEND);
      closesocket(c);
    }
  }

  static std::string read_request(SOCKET c) {
    std::string in;
    char buf[4096];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || in.size() < need) {
      const int n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      const auto end = in.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        std::size_t body = 0;
        const auto at = in.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". With the head ending at 100 and a length of 20,
        // need becomes 100 + 4 + 20 = 124. Without the header the body counts as empty.
        if (at != std::string::npos && at < end) body = std::strtoul(in.c_str() + at + 16, nullptr, 10);
        need = end + 4 + body;
      }
    }
    return in;
  }

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace korvi::test
