#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace korvi::test {

// The calls a recording display received, one line each in order; safe to read from the test
// while a worker thread posts.
class CallLog {
 public:
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls starting with one of the prefixes, in order.
  std::vector<std::string> only(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const auto& c : calls())
      for (const auto& p : prefixes)
        if (c.rfind(p, 0) == 0) {
          out.push_back(c);
          break;
        }
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 protected:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(line));
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace korvi::test
