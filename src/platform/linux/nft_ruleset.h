#pragma once
#include <optional>
#include <string>
#include <vector>

namespace korvi::platform {

inline constexpr const char* NFT_FAMILY = "inet";
inline constexpr const char* NFT_TABLE = "vpn_korvi";

struct NftEndpoint {
  std::string address;  // numeric IPv4 or IPv6
  int port = 0;
};

// The whole table as nft reads it on standard input: replaced in one transaction. Every address
// is parsed and printed again here, so nothing but a numeric address reaches the text. Empty when
// an endpoint is not numeric or its port is out of range; error then says which.
std::optional<std::string> nft_ruleset(const std::vector<NftEndpoint>& nodes, bool lan, std::string* error);

// Removes the table; harmless when it is not there.
std::string nft_removal();

// The numeric addresses of host (a name or an address), each printed by the system; empty and
// error set when it does not resolve.
std::vector<std::string> numeric_addresses(const std::string& host, std::string* error);

}  // namespace korvi::platform
