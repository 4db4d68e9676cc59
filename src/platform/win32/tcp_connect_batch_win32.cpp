// clang-format off
#include "platform/win32/tcp_socket_win32.h"
// clang-format on

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace korvi::platform::tcp {

// One poll loop over every target's current attempt. Names are resolved on a small pool of
// detached threads, so a slow or broken resolver costs one lookup time, not one per node, and
// never holds the call past its deadline.
std::vector<std::optional<double>> handshake_batch(const std::vector<ConnectTarget>& targets,
                                                   double timeout_s, double deadline_s) {
  wsa_init();
  struct Item {
    std::vector<sockaddr_storage> addrs;
    std::vector<int> lens;
    // Index of the address to try after the current one; advance() moves it on before connecting,
    // so no address is tried twice.
    std::size_t next = 0;
    SOCKET s = INVALID_SOCKET;
    // The start time is set once, before any lookup, so a result includes name resolution and
    // earlier failed addresses; attempt_end is renewed for each address.
    Clock::time_point start, attempt_end;
    bool done = false;
  };
  // Shared with the resolver threads, which may outlive the call.
  struct Names {
    std::vector<ConnectTarget> targets;
    // Filled before the first thread starts and only read afterwards, so it needs no lock.
    std::vector<std::size_t> jobs;  // indices of the targets that need the resolver
    std::atomic<std::size_t> next{0};
    std::atomic<bool> abandoned{false};
    std::mutex mutex;
    // This list and the two below are written by resolver threads and emptied by the poll loop,
    // both under the mutex.
    std::vector<std::size_t> ready;
    std::vector<std::vector<sockaddr_storage>> addrs;
    std::vector<std::vector<int>> lens;
  };
  std::vector<std::optional<double>> results(targets.size());
  std::vector<Item> items(targets.size());
  auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_s));
  // Starts the next address that yields a socket, or marks the item done when none is left. Each
  // address gets a fresh timeout_s: two silent addresses at 3 s can take 6 s, unless the overall
  // deadline comes first.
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
    items[i].start = Clock::now();
    if (is_literal(targets[i].host)) {
      items[i].addrs = resolve(targets[i].host, targets[i].port, items[i].lens);
      advance(items[i]);
    } else {
      names->jobs.push_back(i);
    }
  }
  std::size_t unresolved = names->jobs.size();
  // Three names get three threads, twenty share eight, and none start when every host is a
  // literal.
  const std::size_t pool = std::min<std::size_t>(8, names->jobs.size());
  for (std::size_t r = 0; r < pool; ++r) {
    std::thread([names] {
      while (!names->abandoned.load()) {
        // The atomic increment hands each job to exactly one thread.
        std::size_t k = names->next.fetch_add(1);
        if (k >= names->jobs.size()) return;
        std::size_t index = names->jobs[k];
        std::vector<int> lens;
        // The lookup runs before the lock is taken, so a slow name blocks neither the other
        // threads nor the poll loop.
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
        ready.swap(names->ready);
        for (std::size_t index : ready) {
          items[index].addrs = std::move(names->addrs[index]);
          items[index].lens = std::move(names->lens[index]);
        }
      }
      for (std::size_t index : ready) {
        // A failed lookup is counted too: its address list is empty, so advance() marks the item
        // done and its result stays empty.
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
    // The wait is the time left, capped at 10 ms while names are pending and 50 ms otherwise, so
    // expired attempts are noticed soon.
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    // Names still coming in are picked up at the next short turn.
    int wait_ms = std::min(to_ms(left), unresolved > 0 ? 10 : 50);
    // WSAPoll rejects an empty set instead of waiting, so the loop sleeps while only lookups
    // remain and ends when those are finished too.
    if (fds.empty()) {
      if (unresolved == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      continue;
    }
    WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait_ms);
    auto now = Clock::now();
    for (std::size_t k = 0; k < fds.size(); ++k) {
      Item& it = items[owner[k]];
      bool ready = fds[k].revents != 0;
      // Writability alone is not trusted; the socket's own error state must be clear as well.
      if (ready && (fds[k].revents & POLLWRNORM) && finished_ok(it.s)) {
        results[owner[k]] = std::chrono::duration<double, std::milli>(now - it.start).count();
        closesocket(it.s);
        it.s = INVALID_SOCKET;
        it.done = true;
      } else if (ready || now >= it.attempt_end) {
        // A refused or expired attempt must release its socket before advance() overwrites the
        // handle.
        closesocket(it.s);
        it.s = INVALID_SOCKET;
        advance(it);
      }
    }
  }
  // Threads stop taking names after this; one still inside a lookup finishes it and writes into
  // Names, which its shared_ptr keeps alive.
  names->abandoned.store(true);
  for (auto& it : items)
    if (it.s != INVALID_SOCKET) closesocket(it.s);
  return results;
}

}  // namespace korvi::platform::tcp
