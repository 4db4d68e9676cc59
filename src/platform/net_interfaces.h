#pragma once
#include <optional>
#include <string>
#include <vector>

namespace korvi::platform {

struct InterfaceAddress {
  std::string interface_name;
  std::string address;  // text form, IPv4 or IPv6
};

struct ByteCounters {
  unsigned long long received = 0;
  unsigned long long sent = 0;
};

class NetInterfaces {
 public:
  virtual ~NetInterfaces() = default;
  // Addresses of every interface; absent when the enumeration failed.
  virtual std::optional<std::vector<InterfaceAddress>> addresses() = 0;
  // Bytes over all interfaces but loopback (the local proxy hop would count every byte twice).
  virtual std::optional<ByteCounters> byte_counters() = 0;
  // The same where the bytes of a tunnel would count twice, once on the tunnel's own interface
  // and again on the link below it: the interfaces holding an address that begins with
  // tunnel_prefix are left out. Where a system counts them once this is byte_counters().
  virtual std::optional<ByteCounters> byte_counters_beside_tunnel(const std::string& tunnel_prefix) {
    (void)tunnel_prefix;
    return byte_counters();
  }
};

NetInterfaces& default_net_interfaces();

}  // namespace korvi::platform
