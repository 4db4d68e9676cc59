// Winsock must come before windows.h, and the IP helper headers after both.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include "platform/net_interfaces.h"

namespace korvi::platform {

namespace {

// Answers from the IP Helper API afresh at each call and keeps no state in between.
class IpHelperInterfaces : public NetInterfaces {
 public:
  std::optional<std::vector<InterfaceAddress>> addresses() override {
    ULONG size = 16 * 1024;
    std::string buf;
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // On overflow the call puts the size it needs into size, and the next try allocates that much.
    // Adapters may appear in between, hence up to four tries.
    for (int tries = 0; tries < 4 && rc == ERROR_BUFFER_OVERFLOW; ++tries) {
      buf.assign(size, '\0');
      rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                                reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    }
    // Reached too when the system has no addresses to report, so that case gives no value, not an
    // empty list.
    if (rc != NO_ERROR) return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
      for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
        char text[INET6_ADDRSTRLEN] = {0};
        const sockaddr* sa = u->Address.lpSockaddr;
        // inet_ntop wants the bare address, which sits at a different place in the IPv4 and IPv6
        // structures.
        const void* raw =
            sa->sa_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
        if (!inet_ntop(sa->sa_family, raw, text, sizeof text)) continue;
        // An adapter with several addresses gives one entry for each.
        out.push_back({a->AdapterName ? a->AdapterName : "", text});
      }
    }
    return out;
  }

  std::optional<ByteCounters> byte_counters() override {
    MIB_IF_TABLE2* table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR) return std::nullopt;
    ByteCounters total;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const auto& row = table->Table[i];
      // Loopback traffic stays inside the machine and would inflate the totals.
      if (row.Type == IF_TYPE_SOFTWARE_LOOPBACK) continue;
      total.received += row.InOctets;
      total.sent += row.OutOctets;
    }
    // GetIfTable2 allocates the table, and FreeMibTable must release it.
    FreeMibTable(table);
    return total;
  }
};

}  // namespace

NetInterfaces& default_net_interfaces() {
  // Created on the first call and shared by all callers until the program ends.
  static IpHelperInterfaces ifs;
  return ifs;
}

}  // namespace korvi::platform
