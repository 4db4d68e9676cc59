/*
 * Opens TCP connections and measures how long their handshakes take, one at a time or many at
 * once. Single connects resolve the host and try its addresses in turn on a non-blocking socket
 * bounded by poll. A batch is spread over up to four shards, each an epoll loop run by one thread:
 * literal addresses go in before the loops start, while names are looked up by a small pool that
 * hands them over through a locked list and an eventfd. Shards write their times into a shared
 * result list, where targets that fail or miss the deadline stay empty.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/tcp_connect.h"

namespace korvi::platform {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Rounds up, since a wait cut down to 0 ms would make the callers spin until the time is over:
// 0.0004 s gives 1 ms and 0.0025 s gives 3 ms. The cap comes before the cast because a larger
// double might not fit an int.
int to_poll_ms(double seconds) {
  if (seconds <= 0) return 0;
  double ms = seconds * 1000.0;
  if (ms > 2e9) return 2000000000;
  return std::max(1, static_cast<int>(ms + 0.999));
}

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Literal addresses need no resolver.
bool literal_address(const std::string& host, int port, Address& out) {
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&out.storage, &v4, sizeof v4);
    out.length = sizeof v4;
    return true;
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    std::memcpy(&out.storage, &v6, sizeof v6);
    out.length = sizeof v6;
    return true;
  }
  return false;
}

// Empty on an invalid host or port or a failed lookup; otherwise the addresses in getaddrinfo's
// order, which is also the order they are tried in.
std::vector<Address> resolve(const std::string& host, int port) {
  std::vector<Address> out;
  if (host.empty() || port <= 0 || port > 65535) return out;
  Address lit;
  if (literal_address(host, port, lit)) {
    out.push_back(lit);
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return out;
  for (addrinfo* a = res; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address addr;
    std::memcpy(&addr.storage, a->ai_addr, a->ai_addrlen);
    addr.length = a->ai_addrlen;
    out.push_back(addr);
  }
  ::freeaddrinfo(res);
  return out;
}

// A connected non-blocking socket, or -1.
int connect_with_timeout(const Address& addr, double timeout_s) {
  int fd = ::socket(addr.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr.storage), addr.length);
  if (rc == 0) return fd;
  if (errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  auto deadline = Clock::now() + std::chrono::duration<double>(timeout_s);
  while (true) {
    pollfd p{fd, POLLOUT, 0};
    // Recomputed on each pass, so signals that interrupt poll do not extend the timeout.
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) break;
    int n = ::poll(&p, 1, to_poll_ms(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // A socket turns writable on a failed connect too; SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) break;
    return fd;
  }
  ::close(fd);
  return -1;
}

// Blocking reads and writes on a non-blocking socket that it owns and closes. The timeout applies
// to each wait for readiness, not to a whole call, so a slow but steady send_all can last longer
// than timeout_s_.
class PosixStream : public TcpStream {
 public:
  explicit PosixStream(int fd) : fd_(fd) {}
  ~PosixStream() override { ::close(fd_); }
  void set_timeout(double timeout_s) override { timeout_s_ = timeout_s; }

  bool send_all(const std::string& bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (!wait(POLLOUT)) return false;
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // No value means a timeout or an error; for a non-zero max, an empty string means the peer has
  // closed its side.
  std::optional<std::string> recv_some(std::size_t max) override {
    std::string buf(max, '\0');
    while (true) {
      if (!wait(POLLIN)) return std::nullopt;
      ssize_t n = ::recv(fd_, buf.data(), max, 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::nullopt;
      }
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
  }

 private:
  bool wait(short events) {
    pollfd p{fd_, events, 0};
    int n;
    do {
      n = ::poll(&p, 1, to_poll_ms(timeout_s_));
    } while (n < 0 && errno == EINTR);
    return n > 0;
  }

  int fd_;
  double timeout_s_ = 10.0;
};

// ---- Many handshakes at once: a few epoll threads, each owning a share of the targets. ----

struct Item {
  std::size_t index = 0;
  std::vector<Address> addrs;
  std::size_t next_addr = 0;
  bool started = false;
  // Set once, before the first attempt, so a time reached on a later address includes the failed
  // ones before it.
  Clock::time_point start;
  Clock::time_point attempt_deadline;
  int fd = -1;
  // Goes up with each registered connect; a timer carrying an older number is stale.
  unsigned attempt = 0;
};

// Held by shared_ptr because a resolver thread may still read targets after the call has returned.
struct Batch {
  std::vector<ConnectTarget> targets;
  std::vector<std::optional<double>> results;
  std::mutex mutex;  // results written by shards, names handed over by resolvers
};

// One epoll loop and the targets it works on. add_ready() and expect_named() must be called before
// run(), because they change open_ and the queues without a lock; hand_over() is the entry for
// other threads while the loop runs.
class Shard {
 public:
  Shard(std::shared_ptr<Batch> batch, double timeout_s, Clock::time_point deadline)
      : batch_(std::move(batch)), timeout_(timeout_s), deadline_(deadline) {
    epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epfd_ >= 0 && wake_ >= 0) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = kWakeTag;
      ::epoll_ctl(epfd_, EPOLL_CTL_ADD, wake_, &ev);
    }
  }
  ~Shard() {
    for (auto& item : items_)
      if (item->fd >= 0) ::close(item->fd);
    if (epfd_ >= 0) ::close(epfd_);
    if (wake_ >= 0) ::close(wake_);
  }

  void add_ready(std::unique_ptr<Item> item) {
    pending_.push_back(item.get());
    items_.push_back(std::move(item));
    ++open_;
  }
  // A name that a resolver thread will hand over later.
  void expect_named() { ++open_; }
  void hand_over(std::unique_ptr<Item> item) {
    {
      // The item is queued before the wake-up. The other way round, the shard could clear the
      // eventfd, find the list empty and go to sleep with the item unseen.
      std::lock_guard lock(handover_mutex_);
      handover_.push_back(std::move(item));
    }
    uint64_t one = 1;
    ssize_t ignored = ::write(wake_, &one, sizeof one);
    (void)ignored;
  }

  void run() {
    if (epfd_ < 0) return;
    // open_ counts targets without an outcome, including names still being looked up, so the loop
    // stays alive for them. Whatever is open at the deadline keeps its empty result.
    while (open_ > 0) {
      start_pending();
      if (open_ == 0) break;
      auto now = Clock::now();
      if (now >= deadline_) break;
      // Sleeps until the overall deadline, the earliest attempt deadline, or for 5 ms when short
      // of descriptors, whichever comes first. The short wait is needed because a descriptor freed
      // elsewhere raises no event here.
      auto wake_at = deadline_;
      drop_stale_timers();
      if (!timers_.empty()) wake_at = std::min(wake_at, timers_.front().first->attempt_deadline);
      double wait_s = std::chrono::duration<double>(wake_at - now).count();
      if (starved_) wait_s = std::min(wait_s, 0.005);
      harvest(to_poll_ms(wait_s));
      expire_attempts(Clock::now());
    }
  }

 private:
  static constexpr uint64_t kWakeTag = ~0ULL;

  // Ends an item and must run just once for it, as it lowers open_. A timer left in the queue is
  // recognised as stale by fd being -1.
  void finish(Item* item, std::optional<double> ms) {
    if (item->fd >= 0) {
      ::epoll_ctl(epfd_, EPOLL_CTL_DEL, item->fd, nullptr);
      ::close(item->fd);
      item->fd = -1;
    }
    if (ms) {
      std::lock_guard lock(batch_->mutex);
      batch_->results[item->index] = ms;
    }
    --open_;
  }

  // Starts the next address of the item; false when it has to wait for a free descriptor.
  bool start_attempt(Item* item) {
    while (item->next_addr < item->addrs.size()) {
      const Address& addr = item->addrs[item->next_addr];
      if (!item->started) {
        item->started = true;
        item->start = Clock::now();
      }
      int fd = ::socket(addr.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        // A shortage of descriptors or memory says nothing about the address: next_addr is not
        // advanced, and the item keeps its place at the front of pending_ for another try.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) return false;
        ++item->next_addr;
        continue;
      }
      ++item->next_addr;
      int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr.storage), addr.length);
      if (rc == 0) {
        auto end = Clock::now();
        ::close(fd);
        finish(item, ms_since(item->start, end));
        return true;
      }
      if (errno != EINPROGRESS) {
        ::close(fd);
        continue;
      }
      item->fd = fd;
      ++item->attempt;
      epoll_event ev{};
      ev.events = EPOLLOUT;
      ev.data.ptr = item;
      if (::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        item->fd = -1;
        continue;
      }
      item->attempt_deadline =
          Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_));
      timers_.emplace_back(item, item->attempt);
      return true;
    }
    finish(item, std::nullopt);
    return true;
  }

  void start_pending() {
    starved_ = false;
    while (!pending_.empty()) {
      if (Clock::now() >= deadline_) return;
      Item* item = pending_.front();
      if (!start_attempt(item)) {
        starved_ = true;
        return;
      }
      pending_.pop_front();
      // A loopback handshake completes at once: take it now so its time is not inflated by the
      // connects started after it.
      harvest(0);
    }
  }

  void harvest(int wait_ms) {
    epoll_event events[256];
    int n = ::epoll_wait(epfd_, events, 256, wait_ms);
    if (n <= 0) return;
    // One timestamp for the whole round, so handling the first events does not lengthen the times
    // of the later ones.
    auto now = Clock::now();
    for (int i = 0; i < n; ++i) {
      if (events[i].data.u64 == kWakeTag) {
        uint64_t count;
        ssize_t ignored = ::read(wake_, &count, sizeof count);
        (void)ignored;
        std::lock_guard lock(handover_mutex_);
        for (auto& item : handover_) {
          pending_.push_back(item.get());
          items_.push_back(std::move(item));
        }
        handover_.clear();
        continue;
      }
      auto* item = static_cast<Item*>(events[i].data.ptr);
      if (item->fd < 0) continue;
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(item->fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        finish(item, ms_since(item->start, now));
      } else {
        retry(item);
      }
    }
  }

  // Closes the failed attempt and queues the item again; next_addr already points past that
  // address, so start_attempt() takes the next one or finishes the item without a time.
  void retry(Item* item) {
    ::epoll_ctl(epfd_, EPOLL_CTL_DEL, item->fd, nullptr);
    ::close(item->fd);
    item->fd = -1;
    pending_.push_back(item);
  }

  // Every attempt has the same time-out, so the timers are ordered by their deadline.
  void drop_stale_timers() {
    // Example: attempt 1 is refused and attempt 2 is running. The old timer holds 1 and the item
    // says 2, so the timer is dropped instead of cutting attempt 2 short.
    while (!timers_.empty() &&
           (timers_.front().first->fd < 0 || timers_.front().first->attempt != timers_.front().second))
      timers_.pop_front();
  }
  void expire_attempts(Clock::time_point now) {
    while (true) {
      drop_stale_timers();
      if (timers_.empty() || timers_.front().first->attempt_deadline > now) return;
      Item* item = timers_.front().first;
      timers_.pop_front();
      retry(item);
    }
  }

  std::shared_ptr<Batch> batch_;
  double timeout_;
  Clock::time_point deadline_;
  int epfd_ = -1;
  int wake_ = -1;
  long open_ = 0;
  bool starved_ = false;
  // Owns the items until the shard is destroyed. pending_ and timers_ hold plain pointers, which
  // stay valid when this vector grows, since the items themselves do not move.
  std::vector<std::unique_ptr<Item>> items_;
  std::deque<Item*> pending_;
  std::deque<std::pair<Item*, unsigned>> timers_;
  std::mutex handover_mutex_;
  std::vector<std::unique_ptr<Item>> handover_;
};

class PosixConnector : public TcpConnector {
 public:
  // The clock starts before the lookup, so the result includes it and any failed addresses. Each
  // address gets the full timeout: two dead ones at 3 s can take 6 s.
  std::optional<double> handshake_ms(const std::string& host, int port, double timeout_s) override {
    auto start = Clock::now();
    for (const auto& addr : resolve(host, port)) {
      int fd = connect_with_timeout(addr, timeout_s);
      if (fd >= 0) {
        auto end = Clock::now();
        ::close(fd);
        return ms_since(start, end);
      }
    }
    return std::nullopt;
  }

  std::unique_ptr<TcpStream> open(const std::string& host, int port, double timeout_s) override {
    for (const auto& addr : resolve(host, port)) {
      int fd = connect_with_timeout(addr, timeout_s);
      if (fd >= 0) {
        auto stream = std::make_unique<PosixStream>(fd);
        stream->set_timeout(timeout_s);
        return stream;
      }
    }
    return nullptr;
  }

  std::vector<std::optional<double>> handshake_many(const std::vector<ConnectTarget>& targets,
                                                    double timeout_s, double deadline_s) override {
    auto batch = std::make_shared<Batch>();
    batch->targets = targets;
    batch->results.assign(targets.size(), std::nullopt);
    if (targets.empty()) return {};
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_s));

    // One more shard for each full 128 targets, at most four: 100 targets give 1, 300 give 3 and
    // 1000 are held at 4.
    std::size_t shard_count = std::clamp<std::size_t>(targets.size() / 128 + 1, 1, 4);
    std::vector<std::unique_ptr<Shard>> shards;
    for (std::size_t i = 0; i < shard_count; ++i)
      shards.push_back(std::make_unique<Shard>(batch, timeout_s, deadline));

    struct Named {
      std::size_t index;
      Shard* shard;
      Clock::time_point start;
    };
    auto named = std::make_shared<std::vector<Named>>();
    for (std::size_t i = 0; i < targets.size(); ++i) {
      Shard* shard = shards[i % shard_count].get();
      const auto& t = targets[i];
      auto item = std::make_unique<Item>();
      item->index = i;
      Address lit;
      if (t.host.empty() || t.port <= 0 || t.port > 65535) continue;
      if (literal_address(t.host, t.port, lit)) {
        item->addrs.push_back(lit);
        shard->add_ready(std::move(item));
      } else {
        // Counted before the loops start; otherwise a shard with nothing but names would find
        // open_ at 0 and return at once.
        shard->expect_named();
        named->push_back({i, shard, Clock::now()});
      }
    }

    // Names are resolved on a small pool so a slow resolver does not hold up the connects. The
    // pool may outlive the call (a resolver is not bounded by the deadline); it then drops its
    // result, and the shards, gone by then, are never touched.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    auto guard = std::make_shared<std::mutex>();
    if (!named->empty()) {
      auto next = std::make_shared<std::atomic<std::size_t>>(0);
      std::size_t pool = std::min<std::size_t>(8, named->size());
      for (std::size_t r = 0; r < pool; ++r) {
        std::thread([batch, named, next, alive, guard] {
          while (true) {
            std::size_t k = next->fetch_add(1);
            if (k >= named->size()) return;
            const Named& job = (*named)[k];
            if (!alive->load()) return;
            const auto& t = batch->targets[job.index];
            auto item = std::make_unique<Item>();
            item->index = job.index;
            item->addrs = resolve(t.host, t.port);
            // Time since the target was listed, lookup included, counts towards the result;
            // started keeps start_attempt() from resetting the clock.
            item->started = true;
            item->start = job.start;
            // The lookup may have outlasted the call, so alive is read again under the lock, which
            // is held through hand_over() so that the shard cannot be destroyed in the middle.
            std::lock_guard lock(*guard);
            if (!alive->load()) return;
            job.shard->hand_over(std::move(item));
          }
        }).detach();
      }
    }

    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < shard_count; ++i) threads.emplace_back([s = shards[i].get()] { s->run(); });
    // The first shard runs on the calling thread, so a small batch of literal addresses starts no
    // thread.
    shards[0]->run();
    for (auto& t : threads) t.join();
    {
      // Must come before the shards go out of scope. Taking guard waits for a hand-over in
      // progress, and later resolvers see false and leave.
      std::lock_guard lock(*guard);
      alive->store(false);
    }
    std::lock_guard lock(batch->mutex);
    return batch->results;
  }
};

}  // namespace

TcpConnector& default_tcp_connector() {
  static PosixConnector connector;
  return connector;
}

}  // namespace korvi::platform
