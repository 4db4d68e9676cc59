// Winsock must come before windows.h, and the IP helper headers after both.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>

#include "platform/tcp_listeners.h"

namespace korvi::platform {

namespace {

bool fetch(ULONG family, std::string& buf) {
  DWORD size = 0;
  // Asks only for the size. The table can grow before the next call, which then fails and writes
  // the new size back, so the loop retries with a larger buffer, four times at most.
  GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
  for (int tries = 0; tries < 4; ++tries) {
    buf.assign(size, '\0');
    DWORD rc = GetExtendedTcpTable(buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR) return true;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return false;
  }
  return false;
}

class IpHelperListenerTable : public TcpListenerTable {
 public:
  std::vector<TcpListener> listeners_on(const std::vector<int>& ports) override {
    std::vector<TcpListener> out;
    auto wanted = [&](int p) { return std::find(ports.begin(), ports.end(), p) != ports.end(); };
    std::string buf;
    // A family that cannot be read just adds no rows, so an empty result does not prove that the
    // ports are free.
    if (fetch(AF_INET, buf)) {
      auto* t = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(buf.data());
      for (DWORD i = 0; i < t->dwNumEntries; ++i) {
        const auto& r = t->table[i];
        // The port sits in the low 16 bits in network byte order, and the upper bits may hold
        // garbage, hence the cast. Port 8080 (0x1F90) is read as 0x901F and swapped back.
        int port = ntohs(static_cast<u_short>(r.dwLocalPort));
        if (r.dwState != MIB_TCP_STATE_LISTEN || !wanted(port)) continue;
        char addr[INET_ADDRSTRLEN] = {0};
        in_addr a;
        a.s_addr = r.dwLocalAddr;
        inet_ntop(AF_INET, &a, addr, sizeof addr);
        out.push_back({addr, port, static_cast<int>(r.dwOwningPid)});
      }
    }
    // The buffer is reused, which ends the life of the IPv4 rows; their data has already been
    // copied out.
    if (fetch(AF_INET6, buf)) {
      auto* t = reinterpret_cast<MIB_TCP6TABLE_OWNER_PID*>(buf.data());
      for (DWORD i = 0; i < t->dwNumEntries; ++i) {
        const auto& r = t->table[i];
        int port = ntohs(static_cast<u_short>(r.dwLocalPort));
        if (r.dwState != MIB_TCP_STATE_LISTEN || !wanted(port)) continue;
        char addr[INET6_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET6, r.ucLocalAddr, addr, sizeof addr);
        out.push_back({addr, port, static_cast<int>(r.dwOwningPid)});
      }
    }
    return out;
  }
};

}  // namespace

TcpListenerTable& default_tcp_listener_table() {
  static IpHelperListenerTable table;
  return table;
}

}  // namespace korvi::platform
