/*
 * Finds the TCP sockets that listen on a set of ports and the processes that hold them. For each
 * address family the kernel is asked over netlink first, and the text table under /proc is parsed
 * only when that request fails. Both sources fill one map keyed by socket inode, which is then
 * matched against the descriptor links of the running processes to fill in the pids. The map
 * belongs to a single call, so nothing is remembered between calls.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>

#include "platform/linux/proc_file.h"
#include "platform/tcp_listeners.h"

namespace korvi::platform {

namespace {

// State 10, listening, as the table prints it in hex; read_diag selects the same state with bit 10
// of a mask.
constexpr const char* kListenState = "0A";

// "0100007F:A0A1" (IPv4) or 32 hex digits (IPv6), each 32-bit group printed in host order.
bool parse_address(const std::string& text, bool v6, std::string& address, int& port) {
  auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string hex = text.substr(0, colon);
  try {
    // The port is plain hex with no byte swapping: "A0A1" gives 41121.
    port = std::stoi(text.substr(colon + 1), nullptr, 16);
  } catch (...) {
    return false;
  }
  std::size_t groups = v6 ? 4 : 1;
  // An exact length, 8 digits for IPv4 or 32 for IPv6, keeps the substr calls below in range and
  // the copies within the 16 bytes of raw.
  if (hex.size() != groups * 8) return false;
  unsigned char raw[16];
  for (std::size_t g = 0; g < groups; ++g) {
    std::uint32_t word;
    try {
      word = static_cast<std::uint32_t>(std::stoul(hex.substr(g * 8, 8), nullptr, 16));
    } catch (...) {
      return false;
    }
    // Copying the host-order number back into memory restores the network byte order that
    // inet_ntop expects. On a little-endian machine 0100007F is stored as 7F 00 00 01 and becomes
    // 127.0.0.1.
    std::memcpy(raw + g * 4, &word, 4);
  }
  char buf[INET6_ADDRSTRLEN] = {0};
  if (!::inet_ntop(v6 ? AF_INET6 : AF_INET, raw, buf, sizeof buf)) return false;
  address = buf;
  return true;
}

void read_table(const char* file, bool v6, const std::vector<int>& ports,
                std::map<unsigned long, TcpListener>& by_inode) {
  auto text = read_proc_file(file, 1 << 18);
  if (!text) return;
  std::istringstream in(std::move(*text));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sl, local, remote, state, queues, timer, retr, uid, timeout, inode;
    // The inode is the tenth column, so the ones before it must be read to reach it; a line with
    // fewer columns is skipped.
    if (!(fields >> sl >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode))
      continue;
    if (state != kListenState) continue;
    TcpListener l;
    if (!parse_address(local, v6, l.local_address, l.port)) continue;
    if (std::find(ports.begin(), ports.end(), l.port) == ports.end()) continue;
    unsigned long ino = std::strtoul(inode.c_str(), nullptr, 10);
    if (ino == 0) continue;
    by_inode[ino] = l;
  }
}

// Listening sockets of one address family asked of the kernel's socket diagnostics, which walk
// only the table of listening sockets; reading /proc/net/tcp walks every connection of the machine
// (milliseconds on a busy host). False when the kernel refuses the request.
bool read_diag(int family, const std::vector<int>& ports, std::map<unsigned long, TcpListener>& by_inode) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } req{};
  req.header.nlmsg_len = sizeof req;
  req.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // A dump returns every matching socket instead of one, possibly over several datagrams, and ends
  // with NLMSG_DONE.
  req.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.request.sdiag_family = static_cast<std::uint8_t>(family);
  req.request.sdiag_protocol = IPPROTO_TCP;
  req.request.idiag_states = 1u << 10;  // TCP_LISTEN
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &req, sizeof req, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    ::close(fd);
    return false;
  }
  // Entries are gathered apart and merged only after NLMSG_DONE, so a dump that breaks off leaves
  // by_inode as it was and the caller can fall back to read_table.
  std::map<unsigned long, TcpListener> found;
  alignas(nlmsghdr) char buf[16384];
  bool ok = false;
  bool done = false;
  while (!done) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    auto len = static_cast<unsigned>(n);
    // One datagram can carry several messages; NLMSG_NEXT steps to the next and lowers len by the
    // aligned size of the one just read.
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        ok = done = true;
        break;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      TcpListener l;
      l.port = ntohs(msg->id.idiag_sport);
      // Inode 0 identifies no socket, so it could not be matched to an owner and unrelated entries
      // would share one key.
      if (std::find(ports.begin(), ports.end(), l.port) == ports.end() || msg->idiag_inode == 0) continue;
      char text[INET6_ADDRSTRLEN] = {0};
      if (!::inet_ntop(family, msg->id.idiag_src, text, sizeof text)) continue;
      l.local_address = text;
      found[msg->idiag_inode] = l;
    }
  }
  ::close(fd);
  if (!ok) return false;
  for (auto& [ino, l] : found) by_inode[ino] = l;
  return true;
}

class ProcfsListenerTable : public TcpListenerTable {
 public:
  std::vector<TcpListener> listeners_on(const std::vector<int>& ports) override {
    std::map<unsigned long, TcpListener> by_inode;
    // Each family falls back on its own, so IPv4 may come from netlink while IPv6 comes from
    // /proc.
    if (!read_diag(AF_INET, ports, by_inode)) read_table("/proc/net/tcp", false, ports, by_inode);
    if (!read_diag(AF_INET6, ports, by_inode)) read_table("/proc/net/tcp6", true, ports, by_inode);
    if (!by_inode.empty()) find_owners(by_inode);
    std::vector<TcpListener> out;
    for (auto& [ino, l] : by_inode) out.push_back(l);
    return out;
  }

 private:
  // The owner of a socket is a process holding a descriptor "socket:[inode]".
  static void find_owners(std::map<unsigned long, TcpListener>& by_inode) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    // Counts the sockets still without an owner; at zero no further process is opened, though the
    // current one's descriptors are read to the end.
    std::size_t left = by_inode.size();
    while (left > 0) {
      dirent* e = ::readdir(proc);
      if (!e) break;
      if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
      int pid = std::atoi(e->d_name);
      std::string fd_dir = std::string("/proc/") + e->d_name + "/fd";
      DIR* fds = ::opendir(fd_dir.c_str());
      // A process that has gone, or whose descriptors we may not list, is passed over; a socket
      // held only there keeps pid 0.
      if (!fds) continue;
      while (dirent* f = ::readdir(fds)) {
        if (f->d_name[0] == '.') continue;
        char buf[64];
        std::string link = fd_dir + "/" + f->d_name;
        // readlink adds no terminator, so one byte of buf is kept back for it.
        ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
        if (n <= 0) continue;
        buf[n] = '\0';
        if (std::strncmp(buf, "socket:[", 8) != 0) continue;
        unsigned long ino = std::strtoul(buf + 8, nullptr, 10);
        auto it = by_inode.find(ino);
        // Several processes can share a socket after a fork. The first one found is kept, and left
        // drops once per socket.
        if (it != by_inode.end() && it->second.pid == 0) {
          it->second.pid = pid;
          --left;
        }
      }
      ::closedir(fds);
    }
    ::closedir(proc);
  }
};

}  // namespace

TcpListenerTable& default_tcp_listener_table() {
  static ProcfsListenerTable table;
  return table;
}

}  // namespace korvi::platform
