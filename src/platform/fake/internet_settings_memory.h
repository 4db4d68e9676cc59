#pragma once
#include <map>
#include <mutex>

#include "platform/internet_settings_wininet.h"

namespace korvi::platform {

// The five WinINET values in memory, for tests of the guard. A write applies values in name order
// and can be made to fail after a given number of them, as a real store fails part-way.
class MemoryInternetSettings : public WininetSettings {
 public:
  std::string kind() const override { return "memory"; }
  ProxyValues read() override;
  std::optional<std::string> write(const ProxyValues& values) override;
  void notify() override;

  // Direct access for tests: absent removes the value.
  void put(const std::string& name, std::optional<ProxyItem> item);
  // Writes fail once this many more values were set or deleted (-1: never). With once, only the
  // write that fails is refused and later writes succeed again.
  void fail_writes_after(int values_written, bool once = false);
  int notify_count() const;
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ProxyItem> values_;
  int fail_after_ = -1;
  bool fail_once_ = false;
  int notifies_ = 0;
  int writes_ = 0;
};

}  // namespace korvi::platform
