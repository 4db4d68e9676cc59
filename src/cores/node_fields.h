#pragma once
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/server_node.h"

// A node read once for the Xray and sing-box builders.
namespace korvi::cores {

namespace detail {
class Found;
}

// The fields the builders use, each found once and cleaned as field() cleans it. The texts are
// views into the node or into this object, so it lives no longer than the node and stays put.
class NodeFields {
 public:
  explicit NodeFields(const nodes::ServerNode& node);
  // Empty until read_flat_json.
  NodeFields() = default;
  // The fields of a node given as JSON text, read without making the node, where the fast reader
  // takes the text as a node of scalars; false otherwise (then read the node and construct
  // from it). The texts are views into this thread's reader until its next read.
  bool read_flat_json(std::string_view text);
  NodeFields(const NodeFields&) = delete;
  NodeFields& operator=(const NodeFields&) = delete;

  std::string_view address;  // ip, else address
  // 443 when absent, empty or 0; nothing when the value is not a usable port number.
  std::optional<int> port;
  std::string_view proto;     // "vmess", "trojan", "shadowsocks", "hysteria2", otherwise "vless"
  std::string network;        // type in lower case, "tcp" when empty; http/h2c -> h2, splithttp -> xhttp
  std::string security;       // lower case; empty means reality when pbk is set, else none
  long long alter_id = 0;     // a whole number (a fraction cut off), at least 0
  std::string_view password;  // password, else id
  std::string_view id, pbk, fp, host, path, service_name, mode, sni, sid, spider_x, alpn, cipher, method,
      flow, obfs, obfs_password;
  // header_type: the disguise of a tcp or kcp transport ("http", "srtp", ...), "" for none.
  std::string_view header_type, seed, ports, pin_sha256, plugin, plugin_opts;
  // Switches: a text is on only for "true", "1", "yes" or "on", so a hand-edited "false" never
  // turns a certificate check off.
  bool multi_mode = false, allow_insecure = false, insecure = false;

 private:
  void take(const detail::Found& found);

  std::forward_list<std::string> owned_;  // cleaned texts of values that are not strings; rare
};

// flow when it is set, is not "none" and the network carries it (tcp or raw).
std::string_view node_flow(const NodeFields& node);
// Items separated by commas and/or white space, empty ones dropped.
std::vector<std::string_view> split_list(std::string_view text);
// Comma-separated items, each trimmed, empty ones dropped.
std::vector<std::string_view> split_commas(std::string_view text);

}  // namespace korvi::cores
