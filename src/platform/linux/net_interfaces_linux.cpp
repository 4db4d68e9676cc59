/*
 * Lists the numeric addresses of the network interfaces and sums their traffic from /proc/net/dev.
 * For the count beside the tunnel, the address list supplies the names of the interfaces to leave
 * out, and the summing skips them along with loopback. Nothing is kept between calls, so each
 * total is read afresh from the kernel's running counters.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/net_interfaces.h"

namespace korvi::platform {

namespace {

class LinuxNetInterfaces : public NetInterfaces {
 public:
  std::optional<std::vector<InterfaceAddress>> addresses() override {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // An interface without an address is listed with a null pointer here.
      if (!a->ifa_addr) continue;
      char buf[INET6_ADDRSTRLEN] = {0};
      const void* raw = nullptr;
      if (a->ifa_addr->sa_family == AF_INET)
        raw = &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr;
      else if (a->ifa_addr->sa_family == AF_INET6)
        raw = &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr;
      else
        continue;
      if (!::inet_ntop(a->ifa_addr->sa_family, raw, buf, sizeof buf)) continue;
      out.push_back({a->ifa_name ? a->ifa_name : "", buf});
    }
    ::freeifaddrs(list);
    return out;
  }

  std::optional<ByteCounters> byte_counters() override { return counters({}); }

  std::optional<ByteCounters> byte_counters_beside_tunnel(const std::string& tunnel_prefix) override {
    // The prefix is compared as text: "10.8.0." picks the interface holding 10.8.0.2. With an
    // empty prefix or no address list the set stays empty, and only loopback is left out.
    std::set<std::string> tunnels;
    if (auto all = addresses()) {
      for (const auto& a : *all)
        if (!tunnel_prefix.empty() && a.address.rfind(tunnel_prefix, 0) == 0)
          tunnels.insert(a.interface_name);
    }
    return counters(tunnels);
  }

 private:
  std::optional<ByteCounters> counters(const std::set<std::string>& left_out) {
    std::ifstream in("/proc/net/dev");
    if (!in) return std::nullopt;
    std::string line;
    // The first two lines are column headings.
    std::getline(in, line);
    std::getline(in, line);
    ByteCounters total;
    bool any = false;
    while (std::getline(in, line)) {
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      name.erase(0, name.find_first_not_of(' '));
      if (name == "lo" || left_out.count(name)) continue;
      std::istringstream fields(line.substr(colon + 1));
      unsigned long long v[9] = {0};
      for (auto& x : v)
        if (!(fields >> x)) break;
      // Eight receive columns come before the transmit ones, so bytes received are field 0 and
      // bytes sent field 8.
      total.received += v[0];
      total.sent += v[8];
      any = true;
    }
    if (!any && in.bad()) return std::nullopt;
    return total;
  }
};

}  // namespace

NetInterfaces& default_net_interfaces() {
  static LinuxNetInterfaces ifs;
  return ifs;
}

}  // namespace korvi::platform
