/*
 * Listens on a loopback port and decides by the first byte of each connection whether to answer
 * with a TLS alert or to join the client to a backend on another loopback port. bind has to
 * succeed before serve is called; serve then accepts until stopping_ is set and closes the
 * listening socket itself. Each client gets a detached thread running handle, which only peeks at
 * the first byte, so relay still passes the complete stream to the backend.
 */
#include "front_door.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace standin {

namespace {

// send may take only part of the data, so it is repeated with the rest. MSG_NOSIGNAL turns a
// closed peer into an error return; without it SIGPIPE could end the process. After false, part of
// the data may already be sent.
bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The caller owns the returned socket and closes it; -1 means there is no connection and nothing
// to close.
int connect_backend(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies both ways; a side that ends its sending is passed on as a half-close.
void relay(int a, int b) {
  // Whether each side may still send. The loop goes on until both have ended, so an answer still
  // arrives after the client has finished its request.
  bool open[2] = {true, true};
  char buf[16384];
  while (open[0] || open[1]) {
    pollfd p[2] = {{a, static_cast<short>(open[0] ? POLLIN : 0), 0},
                   {b, static_cast<short>(open[1] ? POLLIN : 0), 0}};
    // Gives up after 60 seconds in which neither side has anything to report; each event starts
    // the wait anew.
    if (::poll(p, 2, 60000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // poll reports a hang-up even for a side whose events are 0, so a side that has ended must
      // be skipped here by its flag.
      if (!open[i] || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int from = i == 0 ? a : b;
      int to = i == 0 ? b : a;
      ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n < 0) return;
      if (n == 0) {
        ::shutdown(to, SHUT_WR);
        open[i] = false;
        continue;
      }
      if (!send_all(to, buf, static_cast<std::size_t>(n))) return;
    }
  }
}

// Owns the client socket and closes it whichever way the connection goes.
void handle(int client, int backend_port) {
  pollfd p{client, POLLIN, 0};
  unsigned char first = 0;
  // Waits at most 30 seconds for a first byte. MSG_PEEK leaves it in the socket's queue, and a
  // client that closes without sending gives 0 and is simply closed.
  if (::poll(&p, 1, 30000) > 0 && ::recv(client, &first, 1, MSG_PEEK) == 1) {
    // 0x16 opens a TLS handshake record, whereas a plain HTTP request starts with a letter.
    if (first == 0x16) {
      // The hello is read before the alert is sent, because closing a socket with unread data can
      // reset the connection and lose the alert.
      char hello[4096];
      (void)::recv(client, hello, sizeof hello, 0);
      const std::string alert = tls_alert();
      send_all(client, alert.data(), alert.size());
    } else if (int backend = connect_backend(backend_port); backend >= 0) {
      relay(client, backend);
      ::close(backend);
    }
  }
  ::close(client);
}

}  // namespace

std::string tls_alert() {
  // The length is given because the text holds a zero byte; without it the string would end after
  // three bytes.
  return std::string("\x15\x03\x03\x00\x02\x02\x28", 7);
}

// Port 0 lets the system choose a free port, and getsockname reads back the real one for port_. On
// failure fd_ is -1 again.
bool FrontDoor::bind(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 256) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  port_ = ntohs(a.sin_port);
  return true;
}

void FrontDoor::serve(int backend_port) {
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    // The short wait lets the loop look at stopping_ about ten times a second even when nobody
    // connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // One thread per connection: a hanging answer or a silent client holds up no other.
    std::thread([c, backend_port] { handle(c, backend_port); }).detach();
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace standin
