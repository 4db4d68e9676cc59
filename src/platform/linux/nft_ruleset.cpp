/*
 * Builds the nftables text for a table that drops traffic by default and lets through loopback,
 * established connections, DHCP, neighbour discovery, the given endpoints and, on request, local
 * networks. The builder takes numeric addresses only, which the resolving function can produce
 * from a host name beforehand. Building and removal start from the same lines, so either one first
 * clears a table left from an earlier load.
 */
#include "platform/linux/nft_ruleset.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>

namespace korvi::platform {

namespace {

// The address printed back by the system, and whether it is IPv6; nothing when it is no address.
std::optional<std::pair<std::string, bool>> canonical(const std::string& text) {
  // Sized for the longest IPv6 text, so it fits both families. The printed form may differ from
  // the input: "2001:DB8:0::1" comes back as "2001:db8::1".
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1 && ::inet_ntop(AF_INET, &v4, out, sizeof out))
    return std::pair<std::string, bool>{out, false};
  in6_addr v6{};
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && ::inet_ntop(AF_INET6, &v6, out, sizeof out))
    return std::pair<std::string, bool>{out, true};
  return std::nullopt;
}

std::string header() {
  // Declaring the table first makes the delete succeed when there was none.
  return std::string("table ") + NFT_FAMILY + " " + NFT_TABLE + " {}\ndelete table " + NFT_FAMILY + " " +
         NFT_TABLE + "\n";
}

}  // namespace

std::optional<std::string> nft_ruleset(const std::vector<NftEndpoint>& nodes, bool lan, std::string* error) {
  std::string allow_out, allow_in;
  for (const auto& n : nodes) {
    auto addr = canonical(n.address);
    if (!addr) {
      if (error) *error = "не числовой адрес: " + n.address;
      return std::nullopt;
    }
    // The port is a plain int, so values such as 0 or 70000 can arrive; one bad endpoint rejects
    // the whole ruleset.
    if (n.port < 1 || n.port > 65535) {
      if (error) *error = "неверный порт: " + std::to_string(n.port);
      return std::nullopt;
    }
    const std::string family = addr->second ? "ip6" : "ip";
    const std::string port = std::to_string(n.port);
    for (const char* proto : {"tcp", "udp"}) {
      allow_out += "    " + family + " daddr " + addr->first + " " + proto + " dport " + port + " accept\n";
    }
  }
  std::string lan_out, lan_in;
  if (lan) {
    lan_out =
        "    ip daddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept\n"
        "    ip6 daddr { fe80::/10, fc00::/7 } accept\n";
    // Matching on the source also lets local hosts open connections to this machine, not just
    // answer it.
    lan_in =
        "    ip saddr { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept\n"
        "    ip6 saddr { fe80::/10, fc00::/7 } accept\n";
  }
  // Neighbour discovery keeps IPv6 to the node's own link working; DHCP keeps the lease.
  const std::string nd =
      "    icmpv6 type { nd-router-solicit, nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } "
      "accept\n";
  std::string text = header();
  text += std::string("table ") + NFT_FAMILY + " " + NFT_TABLE + " {\n";
  text += "  chain output {\n    type filter hook output priority 0; policy drop;\n";
  text += "    oif \"lo\" accept\n    ct state established,related accept\n";
  text += "    udp sport 68 udp dport 67 accept\n    udp sport 546 udp dport 547 accept\n" + nd;
  // These accepts must stay ahead of the rejects below: a reject ends the packet's evaluation, so
  // an accept placed after them would not be reached.
  text += allow_out + lan_out;
  // A refusal instead of silence: programs that bypass the proxy fail at once, not after a timeout.
  text += "    meta l4proto tcp reject with tcp reset\n    reject with icmpx type admin-prohibited\n  }\n";
  text += "  chain input {\n    type filter hook input priority 0; policy drop;\n";
  text += "    iif \"lo\" accept\n    ct state established,related accept\n";
  // The DHCP ports are those of the output chain swapped, since here the server is the sender.
  text += "    udp sport 67 udp dport 68 accept\n    udp sport 547 udp dport 546 accept\n" + nd + lan_in;
  text += "  }\n}\n";
  return text;
}

std::string nft_removal() {
  return header();
}

std::vector<std::string> numeric_addresses(const std::string& host, std::string* error) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type getaddrinfo repeats each address for every type it supports.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string name = host;
  // A bracketed IPv6 literal, as links write it.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    if (error) *error = ::gai_strerror(rc);
    return out;
  }
  for (addrinfo* a = res; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* src = nullptr;
    if (a->ai_family == AF_INET) src = &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) src = &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (src && ::inet_ntop(a->ai_family, src, text, sizeof text)) {
      // Keeps the resolver's order and drops repeats.
      if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
    }
  }
  ::freeaddrinfo(res);
  if (out.empty() && error) *error = "нет адресов";
  return out;
}

}  // namespace korvi::platform
