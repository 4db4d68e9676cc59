// fake-xray: plays the Xray core for tests. Started as "<exe> run -c <config>", it reads the
// inbounds of the configuration and behaves as FAKE_XRAY_MODE says:
//   serve (default)  HTTP forward proxy (plain and CONNECT) and SOCKS5 CONNECT, connecting directly
//   exit             writes an error line and exits at once
//   silent           runs but never opens its ports
//   socks-refuse     serves HTTP; answers every SOCKS greeting with 05 FF
// FAKE_XRAY_DELAY_MS delays opening the ports.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set once in main before the accept threads start and only read after that, so it needs no lock.
std::string g_mode = "serve";

// Flushes after each line, because stdout into a pipe is buffered and a waiting reader would not
// see the line in time.
void say(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Returns the listening descriptor, or -1 if a step fails. A host that is not a dotted IPv4
// address, such as "localhost" or "::1", falls back to 127.0.0.1.
int listen_on(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Tries the resolved addresses in order and returns the first socket that connects, or -1. The
// name may be IPv4, IPv6 or a host name, which is why both serve functions can pass their target
// as text.
int dial(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = res; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    // On Linux the send time-out also bounds connect, so a dead address costs about 5 s before the
    // next one is tried.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(res);
  return fd;
}

bool send_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// recv may return fewer bytes than asked, so this loops until n have come. On false the buffer may
// be partly filled.
bool recv_exact(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Copies bytes both ways until either side ends or fails, or until 60 s pass with no event. The
// end of one direction ends both; the callers close the sockets.
void relay(int a, int b) {
  char buf[16384];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  while (::poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors go to recv as well: it first hands over what is still buffered and
      // then reports the end.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !send_all(fds[1 - i].fd, std::string(buf, static_cast<std::size_t>(n)))) return;
    }
  }
}

void serve_http(int client) {
  std::string head;
  char c;
  // Reads one byte at a time so that nothing after the blank line is taken from the socket. A
  // request body or the first tunnelled bytes stay there for relay().
  while (head.size() < 16384 && head.find("\r\n\r\n") == std::string::npos) {
    if (::recv(client, &c, 1, 0) != 1) return;
    head.push_back(c);
  }
  auto line_end = head.find("\r\n");
  std::string line = head.substr(0, line_end);
  auto sp1 = line.find(' ');
  // The target lies between the first and the last space. A line with a single space gives sp2 ==
  // sp1 and is dropped.
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string::npos || sp2 <= sp1) return;
  std::string method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  if (method == "CONNECT") {
    // "example.com:8443" gives host "example.com" and port 8443. Without a colon, substr takes the
    // whole target and the port is 443.
    auto colon = target.rfind(':');
    std::string host = target.substr(0, colon);
    int port = colon == std::string::npos ? 443 : std::atoi(target.c_str() + colon + 1);
    int up = dial(host, port);
    if (up < 0) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    relay(client, up);
    ::close(up);
    return;
  }
  if (target.rfind("http://", 0) != 0) {
    send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::string rest = target.substr(7);
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  auto colon = authority.rfind(':');
  std::string host = authority.substr(0, colon);
  int port = colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);
  int up = dial(host, port);
  if (up < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  // The target server gets the path alone, not the full URL the client sent to the proxy.
  std::string forwarded = method + " " + path + " " + line.substr(sp2 + 1) + "\r\n";
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    auto e = head.find("\r\n", pos);
    std::string h = head.substr(pos, e - pos);
    pos = e + 2;
    if (h.empty()) break;
    std::string lower = h;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // These headers concern the client's connection to the proxy. They give way to the
    // "Connection: close" below, which makes the server close after its answer and so ends
    // relay().
    if (lower.rfind("proxy-connection:", 0) == 0 || lower.rfind("connection:", 0) == 0) continue;
    forwarded += h + "\r\n";
  }
  forwarded += "Connection: close\r\n\r\n";
  if (send_all(up, forwarded)) relay(client, up);
  ::close(up);
}

// Speaks SOCKS5 without authentication: greeting, method choice, request, reply, then relay().
// Input that is cut short or has an unknown address type ends the connection without a reply.
void serve_socks(int client) {
  unsigned char hello[2];
  if (!recv_exact(client, hello, 2) || hello[0] != 5) return;
  std::vector<unsigned char> methods(hello[1]);
  if (!methods.empty() && !recv_exact(client, methods.data(), methods.size())) return;
  if (g_mode == "socks-refuse") {
    // The length is given in each of these strings because the ones with a zero byte would
    // otherwise be cut off there.
    send_all(client, std::string("\x05\xFF", 2));
    return;
  }
  // Picks "no authentication" whatever methods the client offered.
  send_all(client, std::string("\x05\x00", 2));
  unsigned char req[4];
  if (!recv_exact(client, req, 4)) return;
  std::string host;
  // The address type decides how many bytes follow: 1 is IPv4 with 4 bytes, 3 a name behind a
  // length byte, 4 IPv6 with 16 bytes.
  if (req[3] == 1) {
    unsigned char a[4];
    if (!recv_exact(client, a, 4)) return;
    char buf[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, a, buf, sizeof buf);
    host = buf;
  } else if (req[3] == 3) {
    unsigned char len;
    if (!recv_exact(client, &len, 1)) return;
    host.resize(len);
    if (!recv_exact(client, host.data(), len)) return;
  } else if (req[3] == 4) {
    unsigned char a[16];
    if (!recv_exact(client, a, 16)) return;
    char buf[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, a, buf, sizeof buf);
    host = buf;
  } else {
    return;
  }
  unsigned char p[2];
  if (!recv_exact(client, p, 2)) return;
  // The port comes high byte first: 0x1F 0x90 gives 31 * 256 + 144 = 8080.
  int port = (p[0] << 8) | p[1];
  // The rest of every reply: the reserved byte, address type IPv4, then a zero address and port.
  const std::string tail("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
  // Only CONNECT is served. The check waits until the whole request has been read, so the client
  // gets a proper refusal.
  if (req[1] != 1) {
    send_all(client, std::string("\x05\x07", 2) + tail);
    return;
  }
  int up = dial(host, port);
  if (up < 0) {
    send_all(client, std::string("\x05\x05", 2) + tail);
    return;
  }
  send_all(client, std::string("\x05\x00", 2) + tail);
  relay(client, up);
  ::close(up);
}

// Gives each connection a detached thread, so a long tunnel does not hold up other clients. The
// thread owns the client socket and closes it, which lets the serve functions return at any point.
void accept_loop(int listener, void (*serve)(int)) {
  while (true) {
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::thread([client, serve] {
      serve(client);
      ::close(client);
    }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  if (const char* m = std::getenv("FAKE_XRAY_MODE")) g_mode = m;
  std::string config_path;
  // Stops one short of the end so that argv[i + 1] exists; if the option is repeated, the last one
  // wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-c") == 0 || std::strcmp(argv[i], "-config") == 0) config_path = argv[i + 1];
  if (config_path.empty()) {
    say("fake-xray: usage: run -c <config>");
    return 2;
  }
  nlohmann::json config;
  {
    std::ifstream in(config_path);
    // Exceptions are off, so bad JSON gives a discarded value, and a file that does not open is
    // turned into the same. Both end in the one error below.
    config =
        in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json(nlohmann::json::value_t::discarded);
  }
  if (config.is_discarded()) {
    say("Failed to start: fake-xray: cannot read configuration " + config_path);
    return 1;
  }
  // The modes are looked at only after the configuration has been parsed, so a broken file fails
  // in every mode.
  if (g_mode == "exit") {
    std::fprintf(stderr, "Failed to start: fake-xray: configuration rejected\n");
    return 23;
  }
  if (g_mode == "silent") {
    say("fake-xray: started, ports stay closed");
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (const char* d = std::getenv("FAKE_XRAY_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(d)));

  std::vector<std::thread> loops;
  for (const auto& inbound : config.value("inbounds", nlohmann::json::array())) {
    std::string proto = inbound.value("protocol", "");
    std::string listen = inbound.value("listen", "127.0.0.1");
    int port = inbound.value("port", 0);
    void (*serve)(int) = proto == "http" ? serve_http : proto == "socks" ? serve_socks : nullptr;
    // Skips other protocols and inbounds without a usable port; they do not make the start fail.
    if (!serve || port <= 0) continue;
    int fd = listen_on(listen, port);
    if (fd < 0) {
      std::fprintf(stderr, "Failed to start: fake-xray: listen %s:%d: %s\n", listen.c_str(), port,
                   std::strerror(errno));
      return 1;
    }
    say("fake-xray: " + proto + " listening on " + listen + ":" + std::to_string(port));
    loops.emplace_back(accept_loop, fd, serve);
  }
  // accept_loop never returns, so this keeps the process alive until it is killed. If no inbound
  // was opened, there is nothing to join and the program ends with 0.
  for (auto& t : loops) t.join();
  return 0;
}
