#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/server_node.h"

namespace korvi {

// The link starts looked for in pasted text, in this order.
inline constexpr std::array<std::string_view, 6> VPN_LINK_SCHEMES = {"vless://", "vmess://",     "trojan://",
                                                                     "ss://",    "hysteria2://", "hy2://"};

struct ImportResult {
  std::vector<ServerNode> nodes;     // new nodes in the order found
  int broken = 0;                    // links that gave no node; 1 for an unusable file or JSON
  std::vector<std::string> skipped;  // one text per sing-box outbound passed over
  bool from_blob = false;            // the links came out of a Base64 blob (a subscription's answer)
};

struct SingboxImport {
  std::vector<ServerNode> nodes;
  std::vector<std::string> skipped;
  std::optional<std::string> error;  // set when the text cannot be used at all
};

// Decides what the import box holds (a file path, a sing-box JSON text, or links in any text) and
// reads it. Changes nothing; duplicates against the stored list are the caller's business.
ImportResult _collect_import(std::string_view text);

// The same reading with every node handed to sink as it is found, instead of kept in nodes: a
// large paste then never holds all of its nodes at once.
using NodeSink = std::function<void(ServerNode&&)>;
ImportResult _collect_import(std::string_view text, const NodeSink& sink);

// The distinct links in any text (chat messages, glued links), in order, compared without regard
// to letter case.
std::vector<std::string> _unique_links(std::string_view text);
// The same links as views into text.
std::vector<std::string_view> unique_link_views(std::string_view text);

// The file a text names when the whole text is a path to an import file that exists (one line,
// quotes and white space around it ignored, an import extension in any letter case).
std::optional<std::filesystem::path> import_file_path(std::string_view text);

// A file's content as UTF-8: a leading byte-order mark skipped, undecodable bytes dropped.
// Nothing, with error set to a readable reason, when it cannot be read.
std::optional<std::string> read_import_file(const std::filesystem::path& path, std::string& error);

// Nodes from the outbounds of a sing-box configuration (an object with "outbounds" or a bare list).
SingboxImport parse_singbox_config(std::string_view text);

}  // namespace korvi
