#pragma once
#include <memory>
#include <string>
#include <vector>

namespace korvi::platform {

// Empties the system's DNS resolver cache after a tunnel goes down, so names resolved through
// the tunnel are not reused outside it.
class DnsCache {
 public:
  virtual ~DnsCache() = default;
  // Blocks until the flush has finished; any failure is ignored.
  virtual void flush_dns() = 0;
};

// Windows: "ipconfig /flushdns" without a window. Linux: "resolvectl flush-caches" when
// resolvectl is installed, otherwise nothing.
std::unique_ptr<DnsCache> make_default_dns_cache();

// Runs program with args (no shell, standard streams on the null device) and waits for it; an
// empty program does nothing. The default backends are built on it.
std::unique_ptr<DnsCache> make_command_dns_cache(std::string program, std::vector<std::string> args);

}  // namespace korvi::platform
