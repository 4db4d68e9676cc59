// Ranking of many loopback nodes (accepting, refusing, black-holed): wall time against the
// time-out and the peak number of threads; handshake times against a plain blocking connect.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/ui_queue.h"
#include "engine/latency.h"
#include "engine/probes.h"
#include "engine/quiet_displays.h"
#include "nodes/app_state.h"
#include "platform/tcp_connect.h"
#include "test_support/loopback_peers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Linux lists one directory per thread under /proc/self/task, so the number of entries is the
// number of threads. An error ends the loop and gives the count reached so far, 0 if the directory
// cannot be opened.
int thread_count() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// Samples the thread count every millisecond while alive.
class ThreadPeak {
 public:
  // The base is counted before the sampler starts, so it leaves the sampler out; extra() takes
  // that one off separately. With a base of 1 and a peak of 34, 32 threads are extra.
  ThreadPeak()
      : base_(thread_count()), thread_([this] {
          while (!stop_) {
            // The sampler is the sole writer of the peak, so a separate load and store lose
            // nothing. A thread that lives for less than the sampling gap can go unseen.
            peak_ = std::max(peak_.load(), thread_count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~ThreadPeak() { stop(); }
  // May be called more than once: the destructor calls it again after an explicit stop, and
  // joinable() makes the second call harmless.
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Threads beyond the caller's own and the sampler.
  int extra() const { return std::max(0, peak_.load() - base_ - 1); }

 private:
  // The order of the fields matters: members are initialised in this order, and the thread reads
  // the peak and the stop flag as soon as it starts, so it has to come last.
  int base_;
  std::atomic<int> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

using NullDisplay = korvi::engine::QuietDisplays;

// Eight peers of each kind. The accepting and black-holed ones are objects that must stay alive
// while nodes point at their ports; a refused one is just a port number.
struct Peers {
  std::vector<std::unique_ptr<korvi::test::AcceptingPeer>> accepting;
  std::vector<std::unique_ptr<korvi::test::BlackHolePeer>> holes;
  std::vector<int> refused;
  Peers() {
    for (int i = 0; i < 8; ++i) accepting.push_back(std::make_unique<korvi::test::AcceptingPeer>());
    for (int i = 0; i < 8; ++i) holes.push_back(std::make_unique<korvi::test::BlackHolePeer>());
    for (int i = 0; i < 8; ++i) refused.push_back(korvi::test::refusing_port());
  }
};

// Built on the first call and then shared by the benchmarks until the program ends, so the ports
// stay the same between them.
Peers& peers() {
  static Peers p;
  return p;
}

std::vector<korvi::nodes::ServerNode> mixed_nodes(int n) {
  std::vector<korvi::nodes::ServerNode> nodes;
  auto& p = peers();
  for (int i = 0; i < n; ++i) {
    // The kind changes with each node and the peer with every third, so the nodes share 24 ports.
    // Node 25 gives kind 1 and peer 8 % 8 = 0, the first refused port; node 26 gives the first
    // black hole.
    int kind = i % 3, k = (i / 3) % 8;
    int port = kind == 0 ? p.accepting[k]->port() : kind == 1 ? p.refused[k] : p.holes[k]->port();
    nodes.push_back(
        {{"ip", "127.0.0.1"}, {"port", port}, {"proto", "vless"}, {"name", "n" + std::to_string(i)}});
  }
  return nodes;
}

void BM_RankNodes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const double timeout = 1.4;
  auto nodes = mixed_nodes(n);
  korvi::nodes::AppState app;
  korvi::app::UiQueue ui;
  NullDisplay display;
  auto service = std::make_shared<korvi::engine::LatencyService>(
      app, ui, display, display, korvi::platform::default_tcp_connector(), nullptr);
  // Worst wall time and thread peak are kept over all passes, while the answered count is that of
  // the last pass.
  double worst = 0;
  int peak = 0;
  std::size_t answered = 0;
  for (auto _ : state) {
    ThreadPeak sampler;
    auto start = Clock::now();
    auto order = service->_rank_nodes(nodes, korvi::engine::PingMap{}, timeout);
    // Read before the sampler is stopped, so joining its thread does not count as ranking time.
    double wall = std::chrono::duration<double>(Clock::now() - start).count();
    sampler.stop();
    benchmark::DoNotOptimize(order);
    worst = std::max(worst, wall);
    peak = std::max(peak, sampler.extra());
    answered = 0;
    // A node without a measured time holds an empty optional and adds 0.
    for (const auto& [key, ms] : app.pings_copy()) answered += ms.has_value();
  }
  state.counters["timeout_s"] = timeout;
  state.counters["worst_wall_s"] = worst;
  // A ratio of 1 means the ranking took just the time-out; 1.54 s against 1.4 s gives 1.1.
  state.counters["wall_over_timeout"] = worst / timeout;
  state.counters["peak_extra_threads"] = peak;
  state.counters["accepting_keys_measured"] = static_cast<double>(answered);
}
// Real time is used because a ranking mostly waits on sockets, which processor time would hardly
// show.
BENCHMARK(BM_RankNodes)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double blocking_connect_us(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The clock covers connect() alone, leaving out the making and closing of the socket. The socket
  // is blocking, so the call returns once the handshake is done or has failed; a failure gives -1.
  auto start = Clock::now();
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  auto end = Clock::now();
  ::close(fd);
  return rc == 0 ? std::chrono::duration<double, std::micro>(end - start).count() : -1;
}

// One lone handshake as tcp_latency makes it, against a plain blocking connect.
void BM_TcpLatencyAccuracy(benchmark::State& state) {
  int port = peers().accepting[0]->port();
  auto& connector = korvi::platform::default_tcp_connector();
  double sum_ours = 0, sum_plain = 0, worst_diff = 0;
  long samples = 0;
  for (auto _ : state) {
    // The connector answers in milliseconds and the plain connect in microseconds, hence the
    // factor: 0.05 ms becomes 50.
    double ours = connector.handshake_ms("127.0.0.1", port, 2.0).value_or(-1) * 1000.0;
    double plain = blocking_connect_us(port);
    sum_ours += ours;
    sum_plain += plain;
    worst_diff = std::max(worst_diff, std::abs(ours - plain));
    ++samples;
    // Adds to the benchmark's own time but not to the counters. That time covers three connects
    // per pass, so the accuracy is to be read from the counters.
    benchmark::DoNotOptimize(korvi::engine::tcp_latency("127.0.0.1", port, 2.0));
  }
  state.counters["ours_mean_us"] = sum_ours / samples;
  state.counters["plain_mean_us"] = sum_plain / samples;
  state.counters["worst_diff_us"] = worst_diff;
}
BENCHMARK(BM_TcpLatencyAccuracy)->Iterations(2000);

// The per-node time inside a batch of 2,000 accepting nodes, against a lone blocking connect.
void BM_BatchAccuracy(benchmark::State& state) {
  // The targets go round the eight accepting peers, so 2,000 of them put 250 connects on each.
  std::vector<korvi::platform::ConnectTarget> targets;
  for (int i = 0; i < static_cast<int>(state.range(0)); ++i)
    targets.push_back({"127.0.0.1", peers().accepting[static_cast<std::size_t>(i % 8)]->port()});
  double mean = 0, worst = 0, p99 = 0, plain = 0;
  for (auto _ : state) {
    auto r = korvi::platform::default_tcp_connector().handshake_many(targets, 1.4, 2.6);
    std::vector<double> us;
    // A target without an answer becomes 1e9 µs, so it sorts to the end and shows in the worst
    // value and the mean instead of vanishing.
    for (const auto& ms : r) us.push_back(ms.value_or(1e6) * 1000.0);
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double u : us) sum += u;
    mean = sum / static_cast<double>(us.size());
    worst = us.back();
    // For 2,000 values this is index 1980 of the sorted list, with 19 values after it.
    p99 = us[us.size() * 99 / 100];
    plain = blocking_connect_us(peers().accepting[0]->port());
  }
  state.counters["batch_mean_us"] = mean;
  state.counters["batch_p99_us"] = p99;
  state.counters["batch_worst_us"] = worst;
  state.counters["plain_us"] = plain;
}
BENCHMARK(BM_BatchAccuracy)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

// A main of its own, since the descriptor limit has to be raised before the first benchmark opens
// its sockets.
int main(int argc, char** argv) {
  // 2,000 sockets at once plus the peers need more than the common default of 1,024 descriptors.
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    // A process may raise its soft limit up to the hard one without special rights. The result is
    // not checked, so on failure the run goes on with the old limit.
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
