/*
 * Counts flush requests in an atomic and leaves the system's cache alone.
 */
#pragma once
#include <atomic>

#include "platform/dns.h"

namespace korvi::platform {

class FakeDnsCache : public DnsCache {
 public:
  std::atomic<int> flushes{0};
  void flush_dns() override { ++flushes; }
};

}  // namespace korvi::platform
