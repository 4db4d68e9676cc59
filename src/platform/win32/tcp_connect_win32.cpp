// Winsock must come before windows.h, and the IP helper headers after both.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/tcp_connect.h"

namespace korvi::platform {

namespace {

using Clock = std::chrono::steady_clock;

void wsa_init() {
  static std::once_flag once;
  // Each public method of WinConnector comes through here before its first socket call; concurrent
  // first callers wait until the startup has finished.
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}

int to_ms(double s) {
  // Rounds up, so a short positive wait does not become an instant poll: 0.0004 s gives 1 ms, 0.25
  // s gives 250. Negative values become 0, because WSAPoll takes a negative timeout as waiting
  // forever.
  return s <= 0 ? 0 : std::max(1, static_cast<int>(s * 1000.0 + 0.999));
}

// A literal address needs no lookup, so it is not queued behind names.
bool is_literal(const std::string& host) {
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Appends to lengths in step with the returned addresses, so entry i of both belongs together;
// callers pass in an empty vector. A bad port or a failed lookup gives an empty list.
std::vector<sockaddr_storage> resolve(const std::string& host, int port, std::vector<int>& lengths) {
  std::vector<sockaddr_storage> out;
  if (host.empty() || port <= 0 || port > 65535) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    sockaddr_storage s{};
    memcpy(&s, a->ai_addr, a->ai_addrlen);
    out.push_back(s);
    lengths.push_back(static_cast<int>(a->ai_addrlen));
  }
  freeaddrinfo(res);
  return out;
}

SOCKET start_connect(const sockaddr_storage& addr, int len) {
  SOCKET s = socket(addr.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  u_long nb = 1;
  ioctlsocket(s, FIONBIO, &nb);
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), len) == 0) return s;
  // A non-blocking connect normally reports WSAEWOULDBLOCK while the handshake goes on. The
  // returned socket may therefore still be connecting, and the caller has to poll it and then
  // check finished_ok.
  if (WSAGetLastError() != WSAEWOULDBLOCK) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// SO_ERROR holds the outcome of the asynchronous connect, which the poll flags alone do not
// settle.
bool finished_ok(SOCKET s) {
  int err = 0;
  int len = sizeof err;
  return getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) == 0 && err == 0;
}

SOCKET connect_with_timeout(const sockaddr_storage& addr, int len, double timeout_s) {
  SOCKET s = start_connect(addr, len);
  if (s == INVALID_SOCKET) return s;
  WSAPOLLFD p{s, POLLWRNORM, 0};
  if (WSAPoll(&p, 1, to_ms(timeout_s)) == 1 && (p.revents & POLLWRNORM) && finished_ok(s)) return s;
  closesocket(s);
  return INVALID_SOCKET;
}

// Owns a connected socket that is still non-blocking from start_connect, so each transfer first
// polls for readiness.
class WinStream : public TcpStream {
 public:
  explicit WinStream(SOCKET s) : s_(s) {}
  ~WinStream() override { closesocket(s_); }
  void set_timeout(double t) override { timeout_ = t; }
  bool send_all(const std::string& bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      WSAPOLLFD p{s_, POLLWRNORM, 0};
      // send may take only part of the data, so the loop polls again for the rest. The timeout
      // applies to each wait, not to the whole message.
      if (WSAPoll(&p, 1, to_ms(timeout_)) != 1) return false;
      int n = send(s_, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::optional<std::string> recv_some(std::size_t max) override {
    WSAPOLLFD p{s_, POLLRDNORM, 0};
    if (WSAPoll(&p, 1, to_ms(timeout_)) != 1) return std::nullopt;
    std::string buf(max, '\0');
    int n = recv(s_, buf.data(), static_cast<int>(max), 0);
    // No value means a timeout or an error; with a nonzero max, an empty string means the peer has
    // closed its sending side.
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
  }

 private:
  SOCKET s_;
  double timeout_ = 10.0;
};

class WinConnector : public TcpConnector {
 public:
  std::optional<double> handshake_ms(const std::string& host, int port, double timeout_s) override {
    wsa_init();
    // The clock starts before the lookup, so the result includes name resolution and any earlier
    // addresses that failed. The timeout applies per address: two dead ones at 3 s each can take 6
    // s plus the lookup.
    auto start = Clock::now();
    std::vector<int> lens;
    auto addrs = resolve(host, port, lens);
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      SOCKET s = connect_with_timeout(addrs[i], lens[i], timeout_s);
      if (s != INVALID_SOCKET) {
        auto end = Clock::now();
        closesocket(s);
        return std::chrono::duration<double, std::milli>(end - start).count();
      }
    }
    return std::nullopt;
  }

  std::unique_ptr<TcpStream> open(const std::string& host, int port, double timeout_s) override {
    wsa_init();
    std::vector<int> lens;
    auto addrs = resolve(host, port, lens);
    for (std::size_t i = 0; i < addrs.size(); ++i) {
      SOCKET s = connect_with_timeout(addrs[i], lens[i], timeout_s);
      if (s != INVALID_SOCKET) {
        auto stream = std::make_unique<WinStream>(s);
        stream->set_timeout(timeout_s);
        return stream;
      }
    }
    return nullptr;
  }

  // One poll loop over every target's current attempt. Names are resolved on a small pool of
  // detached threads, so a slow or broken resolver costs one lookup time, not one per node, and
  // never holds the call past its deadline.
  std::vector<std::optional<double>> handshake_many(const std::vector<ConnectTarget>& targets,
                                                    double timeout_s, double deadline_s) override {
    wsa_init();
    // One target's progress through its addresses. An invalid socket with done still false means
    // the target is waiting for its name.
    struct Item {
      std::vector<sockaddr_storage> addrs;
      std::vector<int> lens;
      std::size_t next = 0;
      SOCKET s = INVALID_SOCKET;
      Clock::time_point start, attempt_end;
      bool done = false;
    };
    // Shared with the resolver threads, which may outlive the call.
    struct Names {
      std::vector<ConnectTarget> targets;
      std::vector<std::size_t> jobs;  // indices of the targets that need the resolver
      std::atomic<std::size_t> next{0};
      std::atomic<bool> abandoned{false};
      std::mutex mutex;
      // The mutex guards ready, addrs and lens. An index enters ready only after its addresses are
      // stored, while targets and jobs stay unchanged once the threads have started.
      std::vector<std::size_t> ready;
      std::vector<std::vector<sockaddr_storage>> addrs;
      std::vector<std::vector<int>> lens;
    };
    // Results keep the order of the targets; entries that never connect stay empty.
    std::vector<std::optional<double>> results(targets.size());
    std::vector<Item> items(targets.size());
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_s));
    // Starts the next address that can be tried, each with a fresh timeout. When none is left the
    // target is done, which also settles a failed lookup, since its list is empty.
    auto advance = [&](Item& it) {
      while (it.next < it.addrs.size()) {
        std::size_t k = it.next++;
        it.s = start_connect(it.addrs[k], it.lens[k]);
        if (it.s != INVALID_SOCKET) {
          it.attempt_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(timeout_s));
          return;
        }
      }
      it.done = true;
    };

    auto names = std::make_shared<Names>();
    names->targets = targets;
    names->addrs.resize(targets.size());
    names->lens.resize(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      // Set before the lookup, so as in handshake_ms the time includes resolution and failed
      // attempts.
      items[i].start = Clock::now();
      if (is_literal(targets[i].host)) {
        items[i].addrs = resolve(targets[i].host, targets[i].port, items[i].lens);
        advance(items[i]);
      } else {
        names->jobs.push_back(i);
      }
    }
    std::size_t unresolved = names->jobs.size();
    const std::size_t pool = std::min<std::size_t>(8, names->jobs.size());
    for (std::size_t r = 0; r < pool; ++r) {
      // Captures only the shared pointer, by value: a detached thread may still run after this
      // call has returned, so it must not touch items, results or other locals.
      std::thread([names] {
        while (!names->abandoned.load()) {
          // The atomic counter hands each job to exactly one thread.
          std::size_t k = names->next.fetch_add(1);
          if (k >= names->jobs.size()) return;
          std::size_t index = names->jobs[k];
          std::vector<int> lens;
          // The lookup runs outside the lock, so a slow name blocks neither the other threads nor
          // the poll loop.
          auto addrs = resolve(names->targets[index].host, names->targets[index].port, lens);
          std::lock_guard lock(names->mutex);
          names->addrs[index] = std::move(addrs);
          names->lens[index] = std::move(lens);
          names->ready.push_back(index);
        }
      }).detach();
    }

    while (Clock::now() < deadline) {
      if (unresolved > 0) {
        std::vector<std::size_t> ready;
        {
          std::lock_guard lock(names->mutex);
          // Only the hand-over happens under the lock; the connects start after it is released.
          ready.swap(names->ready);
          for (std::size_t index : ready) {
            items[index].addrs = std::move(names->addrs[index]);
            items[index].lens = std::move(names->lens[index]);
          }
        }
        for (std::size_t index : ready) {
          --unresolved;
          advance(items[index]);
        }
      }
      std::vector<WSAPOLLFD> fds;
      std::vector<std::size_t> owner;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].done || items[i].s == INVALID_SOCKET) continue;
        fds.push_back({items[i].s, POLLWRNORM, 0});
        owner.push_back(i);
      }
      // May already be slightly negative, which to_ms turns into 0. With 3 ms left the wait is 3
      // ms, otherwise at most 10 or 50.
      double left = std::chrono::duration<double>(deadline - Clock::now()).count();
      // Names still coming in are picked up at the next short turn.
      int wait_ms = std::min(to_ms(left), unresolved > 0 ? 10 : 50);
      // WSAPoll rejects an empty set at once, so without sockets the loop sleeps instead of
      // spinning, or ends when no names are pending either.
      if (fds.empty()) {
        if (unresolved == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        continue;
      }
      WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait_ms);
      auto now = Clock::now();
      for (std::size_t k = 0; k < fds.size(); ++k) {
        Item& it = items[owner[k]];
        // Errors and hang-ups are reported without being asked for, so a refused connection also
        // counts as ready and moves on to the next address before its timeout.
        bool ready = fds[k].revents != 0;
        if (ready && (fds[k].revents & POLLWRNORM) && finished_ok(it.s)) {
          results[owner[k]] = std::chrono::duration<double, std::milli>(now - it.start).count();
          closesocket(it.s);
          it.s = INVALID_SOCKET;
          it.done = true;
        } else if (ready || now >= it.attempt_end) {
          // Close before advancing, because advance overwrites the socket with the next attempt.
          closesocket(it.s);
          it.s = INVALID_SOCKET;
          advance(it);
        }
      }
    }
    // Resolver threads finish the lookup they are in and then stop; the shared state is freed with
    // its last holder.
    names->abandoned.store(true);
    // Attempts still open at the deadline are dropped, and their results stay empty.
    for (auto& it : items)
      if (it.s != INVALID_SOCKET) closesocket(it.s);
    return results;
  }
};

}  // namespace

TcpConnector& default_tcp_connector() {
  static WinConnector connector;
  return connector;
}

}  // namespace korvi::platform
