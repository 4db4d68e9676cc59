/*
 * Gives tests a remote end to talk to without leaving the machine. V2rayNode::start() picks a
 * port, writes a server config, launches v2ray through ChildProcess and waits for the port to
 * open; then node() describes the same server from the client's side. HttpServer accepts on one
 * thread and answers each connection on another, and it can be the target of a node's redirect.
 * Call node() only after start() returned true, and keep the V2rayNode object alive while its node
 * is in use.
 */
#pragma once
// Real loopback peers for integration tests: a v2ray process playing a remote proxy node, a tiny
// HTTP server with a known body, and the process and port helpers they rest on. Everything binds
// 127.0.0.1 only and is stopped by its destructor.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/json.h"
#include "nodes/server_node.h"
#include "test_support/files.h"
#include "test_support/temp_dir.h"
#include "test_support/xray_shim_paths.h"

namespace korvi::test {

// A port on 127.0.0.1 that was free a moment ago.
inline int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // 0 means failure here and to the callers.
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port; getsockname below reads which one it gave.
  a.sin_port = 0;
  int port = 0;
  socklen_t len = sizeof(a);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  // The socket is closed by now, so nothing reserves the port: bind it soon, and be ready for
  // another program to take it first.
  return port;
}

// True when something accepts TCP on 127.0.0.1:port right now.
inline bool port_accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // This makes a real connection, so the listener sees a client that connects and leaves at once.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  ::close(fd);
  return ok;
}

// A child process with both output streams in a log file; killed when the object goes, and by
// the kernel if the test process dies first.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // argv[0] is the program's path (no shell, no PATH search).
  bool start(const std::vector<std::string>& argv, const std::filesystem::path& log,
             const std::filesystem::path& cwd = {}) {
    // An object holds one child at a time; a restart ends the previous one first.
    stop();
    if (argv.empty()) return false;
    // execv wants writable char pointers, so it gets a copy. All of this is built before the fork,
    // because the child of a multithreaded process should not allocate memory.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const std::string log_path = log.empty() ? std::string("/dev/null") : log.string();
    const std::string dir = cwd.string();
    // Taken before the fork, for the child to compare with its own parent.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The death signal covers only a parent that dies after prctl. If it died earlier, the child
      // already has another parent and must leave by itself.
      if (::getppid() != parent) ::_exit(127);
      ::setpgid(0, 0);
      int in = ::open("/dev/null", O_RDONLY);
      // Appending keeps the log of an earlier run when the same path is used again.
      int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (in >= 0) ::dup2(in, 0);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      // Exit code 126 marks a bad working directory; 127 marks a failed exec or a lost parent.
      if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execv(cargv[0], cargv.data());
      ::_exit(127);
    }
    // True means only that the fork worked. A wrong program path shows up later, as exit code 127
    // from wait().
    pid_ = pid;
    return true;
  }

  // Also reaps the child: once it has ended, its status is saved for wait() and pid_ is cleared,
  // so the number is not signalled after the kernel may have reused it.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) exit_status_ = status;
    pid_ = -1;
    return false;
  }

  // SIGTERM, a bounded wait, then SIGKILL.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Up to 100 x 20 ms, about 2 seconds. running() clears pid_ when the child ends, so a positive
    // pid_ after the loop means it ignored SIGTERM.
    for (int i = 0; i < 100 && running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

  // Waits for the exit; the exit code, or -1 when killed by a signal or on failure.
  int wait(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (running()) {
      if (std::chrono::steady_clock::now() > until) {
        // A child that overruns its time is ended here, so it does not outlive the call.
        stop();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(exit_status_) ? WEXITSTATUS(exit_status_) : -1;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int exit_status_ = 0;
};

// Runs a program to its end; its exit code, or -1.
inline int run_program(const std::vector<std::string>& argv, const std::filesystem::path& log,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  ChildProcess p;
  // The local object's destructor stops the child on each way out.
  if (!p.start(argv, log)) return -1;
  return p.wait(timeout);
}

// Polls until 127.0.0.1:port accepts, the process ends, or the time is up.
inline bool wait_for_port(int port, std::chrono::milliseconds timeout, ChildProcess* owner = nullptr) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (port_accepts(port)) return true;
    // Passing the owner ends the wait early when the process has already exited, instead of using
    // up the whole timeout.
    if (owner && !owner->running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // One last try, for a port that opened during the final sleep or a timeout of zero.
  return port_accepts(port);
}

// Answers every request on 127.0.0.1 with 200 and a known body.
class HttpServer {
 public:
  explicit HttpServer(std::string body = "korvi-http-ok") : body_(std::move(body)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // If any step fails, port() stays 0 and no thread is started, which the destructor allows for.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpServer() {
    // The serving thread looks at stop_ at least every 50 ms while idle. It is joined before the
    // listener is closed, so it never polls a closed descriptor.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  const std::string& body() const { return body_; }
  int requests() const { return requests_; }
  // The request line of the last request, such as "GET /x HTTP/1.1".
  std::string last_request_line() const {
    std::lock_guard lock(mu_);
    return last_line_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // One thread per connection: a client that connects and stays silent blocks no other.
      workers_.emplace_back([this, c] {
        handle(c);
        ::close(c);
      });
    }
    // Handlers use body_, mu_ and the counters, so they must finish before the object's members
    // go.
    for (auto& w : workers_) w.join();
  }
  void handle(int c) {
    std::string head;
    char buf[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Reads until the blank line that ends the headers. The 50 ms poll lets a silent client notice
    // stop_ quickly, and 3 seconds is its limit.
    while (head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until && !stop_) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(c, buf, sizeof(buf), 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
      // A tunnel proof's ClientHello: answer as a TLS server would, with an alert.
      if (head[0] == '\x16') {
        ::send(c, "\x15\x03\x03\x00\x02\x02\x28", 7, MSG_NOSIGNAL);
        // Such a connection is not counted in requests_ and leaves last_line_ alone.
        return;
      }
    }
    if (head.find("\r\n\r\n") == std::string::npos) return;
    {
      // Handlers of several connections may write this while the test reads it.
      std::lock_guard lock(mu_);
      last_line_ = head.substr(0, head.find("\r\n"));
    }
    // Counted before the answer goes out, so a client that has its response also finds it in
    // requests().
    ++requests_;
    std::string resp =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body_.size()) +
        "\r\nConnection: close\r\n\r\n" + body_;
    std::size_t sent = 0;
    // send may take only part of the data, so the rest is sent from where it stopped.
    while (sent < resp.size()) {
      ssize_t n = ::send(c, resp.data() + sent, resp.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  std::string last_line_;
  std::vector<std::thread> workers_;  // touched by the serving thread only
  std::thread thread_;
};

enum class NodeKind { vmess, vless, trojan, shadowsocks };

// The same word serves as the protocol in the v2ray config and as "proto" in the client's node.
inline const char* node_kind_name(NodeKind k) {
  switch (k) {
    case NodeKind::vmess:
      return "vmess";
    case NodeKind::vless:
      return "vless";
    case NodeKind::trojan:
      return "trojan";
    case NodeKind::shadowsocks:
      return "shadowsocks";
  }
  // Reached only by a value outside the enum.
  return "vless";
}

struct V2rayNodeOptions {
  NodeKind kind = NodeKind::vless;
  std::string network = "tcp";  // "tcp", "ws" or "h2" (h2 always with TLS)
  bool tls = false;             // Trojan always uses TLS
  // "127.0.0.1:PORT": every connection through the node goes there, whatever its destination,
  // so a request can only succeed by passing the node.
  std::string redirect;
};

inline bool v2ray_available() {
  std::error_code ec;
  // An empty path counts as not installed, and the error code keeps exists() from throwing.
  return std::string(KORVI_V2RAY_EXECUTABLE).size() > 0 &&
         std::filesystem::exists(KORVI_V2RAY_EXECUTABLE, ec);
}

// A v2ray process on a free loopback port playing one remote node.
class V2rayNode {
 public:
  // These constants go into both the server config and the node description; the two sides must
  // agree or the client is refused.
  static constexpr const char* kUuid = "5b1f3c2a-9d4e-4f6a-8b7c-0123456789ab";
  static constexpr const char* kPassword = "korvi-test-secret";
  static constexpr const char* kServerName = "korvi.test";
  static constexpr const char* kPath = "/korvi";

  // Builds the server side first and fills node_ only when the port is open. On failure it returns
  // false with the reason in error().
  bool start(const V2rayNodeOptions& opt) {
    if (!v2ray_available()) return fail("v2ray не установлен");
    // Trojan with tls = false still gives true here, and so does "h2"; everything below must use
    // this value, not opt.tls.
    const bool tls = opt.tls || opt.kind == NodeKind::trojan || opt.network == "h2";
    if (tls && !make_certificate()) return false;
    // Chosen after the certificate, since making a key takes time and the port is not reserved
    // meanwhile.
    port_ = free_loopback_port();
    if (port_ == 0) return fail("нет свободного порта");

    app::json settings;
    switch (opt.kind) {
      case NodeKind::vmess:
        settings = {{"clients", app::json::array({{{"id", kUuid}, {"alterId", 0}}})}};
        break;
      case NodeKind::vless:
        // v2ray requires the "decryption" field for a VLESS inbound.
        settings = {{"clients", app::json::array({{{"id", kUuid}}})}, {"decryption", "none"}};
        break;
      case NodeKind::trojan:
        settings = {{"clients", app::json::array({{{"password", kPassword}}})}};
        break;
      case NodeKind::shadowsocks:
        settings = {{"method", "aes-256-gcm"}, {"password", kPassword}, {"network", "tcp,udp"}};
        break;
    }
    app::json stream = {{"network", opt.network}, {"security", tls ? "tls" : "none"}};
    if (tls) {
      stream["tlsSettings"] = {
          {"serverName", kServerName},
          {"certificates", app::json::array({{{"certificateFile", (dir_.path() / "cert.pem").string()},
                                              {"keyFile", (dir_.path() / "key.pem").string()}}})}};
    }
    if (opt.network == "ws") stream["wsSettings"] = {{"path", kPath}};
    if (opt.network == "h2")
      stream["httpSettings"] = {{"path", kPath}, {"host", app::json::array({kServerName})}};

    app::json freedom = {{"protocol", "freedom"}, {"settings", app::json::object()}};
    // Without a redirect, the node connects to whatever destination the client asked for.
    if (!opt.redirect.empty()) freedom["settings"]["redirect"] = opt.redirect;
    app::json config = {{"log", {{"loglevel", "warning"}}},
                        {"inbounds", app::json::array({{{"listen", "127.0.0.1"},
                                                        {"port", port_},
                                                        {"protocol", node_kind_name(opt.kind)},
                                                        {"settings", settings},
                                                        {"streamSettings", stream}}})},
                        {"outbounds", app::json::array({freedom})}};
    // Written and closed before the launch, because v2ray reads it at startup.
    const auto config_path = dir_.path() / "node.json";
    { std::ofstream(config_path) << config.dump(2); }
    log_ = dir_.path() / "node.log";
    if (!process_.start({KORVI_V2RAY_EXECUTABLE, "-config", config_path.string()}, log_))
      return fail("v2ray не запустился");
    // Ends early if v2ray rejects its config and exits; its log then becomes part of the error
    // text.
    if (!wait_for_port(port_, std::chrono::seconds(10), &process_)) {
      return fail("узел v2ray не открыл порт: " + test::read_file(log_));
    }

    // The client's view of the server above: address, protocol, transport and security must be
    // changed together with the config.
    app::json n = {{"name", std::string("Тестовый узел ") + node_kind_name(opt.kind)},
                   {"ip", "127.0.0.1"},
                   {"port", port_},
                   {"proto", node_kind_name(opt.kind)}};
    if (opt.kind == NodeKind::vmess || opt.kind == NodeKind::vless) {
      n["id"] = kUuid;
    } else {
      // Trojan and Shadowsocks have no UUID, so the password fills both fields.
      n["id"] = kPassword;
      n["password"] = kPassword;
    }
    if (opt.kind == NodeKind::shadowsocks) n["method"] = "aes-256-gcm";
    n["type"] = opt.network;
    n["security"] = tls ? "tls" : "none";
    if (tls) {
      n["sni"] = kServerName;
      // The certificate is self-signed for this test run.
      n["allowInsecure"] = true;
    }
    if (opt.network == "ws" || opt.network == "h2") n["path"] = kPath;
    if (opt.network == "h2") n["host"] = kServerName;
    node_ = n;
    return true;
  }

  void stop() { process_.stop(); }
  bool running() { return process_.running(); }
  const nodes::ServerNode& node() const { return node_; }
  int port() const { return port_; }
  const std::string& error() const { return error_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::string log() const { return test::read_file(log_); }

 private:
  // Returns false so that callers can write "return fail(...)"; it also stops a process that
  // started but never became usable.
  bool fail(std::string text) {
    error_ = std::move(text);
    process_.stop();
    return false;
  }
  bool make_certificate() {
    if (std::string(KORVI_OPENSSL_EXECUTABLE).empty()) return fail("openssl не установлен");
    const auto log = dir_.path() / "openssl.log";
    // The server name goes into both the subject and the alternative name, matching the "sni" of
    // the node.
    int rc =
        run_program({KORVI_OPENSSL_EXECUTABLE, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     (dir_.path() / "key.pem").string(), "-out", (dir_.path() / "cert.pem").string(), "-days",
                     "2", "-subj", std::string("/CN=") + kServerName, "-addext",
                     std::string("subjectAltName=DNS:") + kServerName},
                    log);
    if (rc != 0) return fail("openssl не выпустил сертификат: " + test::read_file(log));
    return true;
  }

  // Declared before process_ and so destroyed after it: v2ray is stopped before its config, keys
  // and log are deleted.
  TempDir dir_;
  ChildProcess process_;
  std::filesystem::path log_;
  nodes::ServerNode node_;
  int port_ = 0;
  std::string error_;
};

}  // namespace korvi::test
