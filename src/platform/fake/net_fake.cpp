/*
 * Plays TCP peers from scripts keyed by "host:port". answer() and converse() load the scripts;
 * handshake_ms() and open() consult them and log each attempt, including those that get no
 * connection. A stream adds what it is sent to the record that open() made for it, so opened()
 * shows those bytes while the stream is still in use. Streams hold the connector's mutex by
 * reference, so the connector must outlive them.
 */
#include "platform/fake/net_fake.h"

#include <algorithm>

namespace korvi::platform::fake {

namespace {
std::string endpoint_of(const std::string& host, int port) {
  return host + ":" + std::to_string(port);
}
}  // namespace

class FakeStream : public TcpStream {
 public:
  FakeStream(std::mutex& m, std::shared_ptr<FakeTcpConnector::Opened> rec, FakeConversation conv)
      : mutex_(m), rec_(std::move(rec)), conv_(std::move(conv)) {}
  void set_timeout(double) override {}
  bool send_all(const std::string& bytes) override {
    std::lock_guard lock(mutex_);
    rec_->sent += bytes;
    return true;
  }
  std::optional<std::string> recv_some(std::size_t max) override {
    // No lock is taken, since the script and its position belong to this stream alone. Running
    // past the last reply looks the same as a scripted absent one.
    if (next_ >= conv_.replies.size()) return std::nullopt;
    auto r = conv_.replies[next_++];
    if (r && r->size() > max) r->resize(max);
    return r;
  }

 private:
  std::mutex& mutex_;
  std::shared_ptr<FakeTcpConnector::Opened> rec_;
  FakeConversation conv_;
  std::size_t next_ = 0;
};

std::optional<double> FakeTcpConnector::handshake_ms(const std::string& host, int port, double) {
  std::lock_guard lock(mutex_);
  auto ep = endpoint_of(host, port);
  handshakes_.push_back(ep);
  auto it = answers_.find(ep);
  // An endpoint without a script and one scripted as absent both read as no connection.
  return it == answers_.end() ? std::nullopt : it->second;
}

std::vector<std::optional<double>> FakeTcpConnector::handshake_many(const std::vector<ConnectTarget>& targets,
                                                                    double timeout_s, double) {
  std::vector<std::optional<double>> out;
  // handshake_ms() locks for each target; std::mutex is not recursive, so holding it around this
  // loop would deadlock.
  for (const auto& t : targets) out.push_back(handshake_ms(t.host, t.port, timeout_s));
  return out;
}

std::unique_ptr<TcpStream> FakeTcpConnector::open(const std::string& host, int port, double) {
  std::lock_guard lock(mutex_);
  auto ep = endpoint_of(host, port);
  auto rec = std::make_shared<Opened>(Opened{ep, ""});
  // Recorded before the outcome is known, so opens that return nullptr are listed too.
  opened_.push_back(rec);
  auto it = conversations_.find(ep);
  // Conversations are played in the order they were added, each for one connection. Once they run
  // out, the endpoint still connects if answer() gave it a time, but that stream has no replies
  // and its first receive returns absent.
  if (it != conversations_.end() && !it->second.empty()) {
    FakeConversation conv = it->second.front();
    it->second.erase(it->second.begin());
    return std::make_unique<FakeStream>(mutex_, rec, std::move(conv));
  }
  auto a = answers_.find(ep);
  if (a != answers_.end() && a->second) return std::make_unique<FakeStream>(mutex_, rec, FakeConversation{});
  return nullptr;
}

void FakeTcpConnector::answer(const std::string& host, int port, std::optional<double> ms) {
  std::lock_guard lock(mutex_);
  answers_[endpoint_of(host, port)] = ms;
}

void FakeTcpConnector::converse(const std::string& host, int port, FakeConversation conversation) {
  std::lock_guard lock(mutex_);
  conversations_[endpoint_of(host, port)].push_back(std::move(conversation));
}

std::vector<FakeTcpConnector::Opened> FakeTcpConnector::opened() {
  std::lock_guard lock(mutex_);
  std::vector<Opened> out;
  // Copies the records, so the returned list does not change with later sends.
  for (auto& o : opened_) out.push_back(*o);
  return out;
}

std::vector<std::string> FakeTcpConnector::handshakes() {
  std::lock_guard lock(mutex_);
  return handshakes_;
}

}  // namespace korvi::platform::fake
