#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/linux/tcp_socket_linux.h"

// Many handshakes at once: a few epoll threads, each owning a share of the targets.
namespace korvi::platform::tcp {

namespace {

struct Item {
  std::size_t index = 0;
  std::vector<Address> addrs;
  std::size_t next_addr = 0;
  bool started = false;
  Clock::time_point start;
  Clock::time_point attempt_deadline;
  int fd = -1;
  unsigned attempt = 0;
};

struct Batch {
  std::vector<ConnectTarget> targets;
  std::vector<std::optional<double>> results;
  std::mutex mutex;  // results written by shards, names handed over by resolvers
};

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
      std::lock_guard lock(handover_mutex_);
      handover_.push_back(std::move(item));
    }
    uint64_t one = 1;
    ssize_t ignored = ::write(wake_, &one, sizeof one);
    (void)ignored;
  }

  void run() {
    if (epfd_ < 0) return;
    while (open_ > 0) {
      start_pending();
      if (open_ == 0) break;
      auto now = Clock::now();
      if (now >= deadline_) break;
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

  void retry(Item* item) {
    ::epoll_ctl(epfd_, EPOLL_CTL_DEL, item->fd, nullptr);
    ::close(item->fd);
    item->fd = -1;
    pending_.push_back(item);
  }

  // Every attempt has the same time-out, so the timers are ordered by their deadline.
  void drop_stale_timers() {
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
  std::vector<std::unique_ptr<Item>> items_;
  std::deque<Item*> pending_;
  std::deque<std::pair<Item*, unsigned>> timers_;
  std::mutex handover_mutex_;
  std::vector<std::unique_ptr<Item>> handover_;
};

}  // namespace

std::vector<std::optional<double>> handshake_batch(const std::vector<ConnectTarget>& targets,
                                                   double timeout_s, double deadline_s) {
  auto batch = std::make_shared<Batch>();
  batch->targets = targets;
  batch->results.assign(targets.size(), std::nullopt);
  if (targets.empty()) return {};
  auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_s));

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
          item->started = true;
          item->start = job.start;
          std::lock_guard lock(*guard);
          if (!alive->load()) return;
          job.shard->hand_over(std::move(item));
        }
      }).detach();
    }
  }

  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < shard_count; ++i) threads.emplace_back([s = shards[i].get()] { s->run(); });
  shards[0]->run();
  for (auto& t : threads) t.join();
  {
    std::lock_guard lock(*guard);
    alive->store(false);
  }
  std::lock_guard lock(batch->mutex);
  return batch->results;
}

}  // namespace korvi::platform::tcp
