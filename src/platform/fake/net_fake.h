/*
 * In-memory doubles for listening ports, interface addresses and byte counters, admin rights and
 * TCP connections. The query doubles answer from public fields that a test fills in. Where such a
 * class has a public mutex, its queries hold it, so a test must take it too when it changes the
 * fields while another thread may be asking. The TCP connector instead keeps its scripts private
 * and is loaded through answer() and converse().
 */
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/admin.h"
#include "platform/net_interfaces.h"
#include "platform/tcp_connect.h"
#include "platform/tcp_listeners.h"

namespace korvi::platform::fake {

class FakeListenerTable : public TcpListenerTable {
 public:
  std::vector<TcpListener> listeners_on(const std::vector<int>& ports) override {
    std::lock_guard lock(mutex);
    std::vector<TcpListener> out;
    // The result follows the order of listeners, and a port given twice in ports returns its
    // listener twice.
    for (const auto& l : listeners)
      for (int p : ports)
        if (l.port == p) out.push_back(l);
    return out;
  }
  std::mutex mutex;
  std::vector<TcpListener> listeners;
};

class FakeNetInterfaces : public NetInterfaces {
 public:
  std::optional<std::vector<InterfaceAddress>> addresses() override {
    std::lock_guard lock(mutex);
    // One flag fails both queries. The absent result differs from an empty list, which is a
    // successful answer with no addresses.
    if (fails) return std::nullopt;
    return list;
  }
  std::optional<ByteCounters> byte_counters() override {
    std::lock_guard lock(mutex);
    if (fails) return std::nullopt;
    return counters;
  }
  std::mutex mutex;
  std::vector<InterfaceAddress> list;
  ByteCounters counters;
  bool fails = false;
};

class FakeAdminRights : public AdminRights {
 public:
  bool is_admin() override { return admin; }
  // Not guarded by a lock, so set it before other threads call is_admin().
  bool admin = false;
};

// A scripted peer for one connection: each receive returns the next reply (absent = time-out).
struct FakeConversation {
  std::vector<std::optional<std::string>> replies;
};

// Endpoints answer by "host:port": a handshake time, or absent for no connection. Every open()
// and every byte sent is recorded.
class FakeTcpConnector : public TcpConnector {
 public:
  std::optional<double> handshake_ms(const std::string& host, int port, double timeout_s) override;
  std::vector<std::optional<double>> handshake_many(const std::vector<ConnectTarget>& targets,
                                                    double timeout_s, double deadline_s) override;
  std::unique_ptr<TcpStream> open(const std::string& host, int port, double timeout_s) override;

  void answer(const std::string& host, int port, std::optional<double> ms);
  // The next connection to host:port plays this conversation (and counts as reachable).
  void converse(const std::string& host, int port, FakeConversation conversation);

  struct Opened {
    std::string endpoint;
    std::string sent;
  };
  std::vector<Opened> opened();
  std::vector<std::string> handshakes();

 private:
  friend class FakeStream;
  std::mutex mutex_;
  std::map<std::string, std::optional<double>> answers_;
  // One queue for each endpoint; open() takes from the front.
  std::map<std::string, std::vector<FakeConversation>> conversations_;
  // Shared with the stream, which goes on appending to sent after open() has returned.
  std::vector<std::shared_ptr<Opened>> opened_;
  std::vector<std::string> handshakes_;
};

}  // namespace korvi::platform::fake
