#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nodes/link_record.h"
#include "nodes/server_node.h"

namespace korvi {

// The link starts looked for in pasted text, in this order.
inline constexpr std::array<std::string_view, 6> VPN_LINK_SCHEMES = {"vless://", "vmess://",     "trojan://",
                                                                     "ss://",    "hysteria2://", "hy2://"};

// The nodes of an import in the order found. Nodes read from links stay plain records until one
// is asked for, and each access builds it afresh: the preview needs the count and a few rows, and
// building and freeing thousands of JSON objects at every pause in typing would freeze the window.
class NodeList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ServerNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ServerNode;

    const_iterator(const NodeList* list, std::size_t index) : list_(list), index_(index) {}
    ServerNode operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    bool operator!=(const const_iterator& other) const { return index_ != other.index_; }

   private:
    const NodeList* list_;
    std::size_t index_;
  };

  NodeList() = default;
  NodeList(std::vector<ServerNode> nodes) : nodes_(std::move(nodes)) {}  // NOLINT: implicit on purpose
  NodeList(std::initializer_list<ServerNode> nodes) : nodes_(nodes) {}

  std::size_t size() const { return records_.empty() ? nodes_.size() : records_.size(); }
  bool empty() const { return size() == 0; }
  ServerNode operator[](std::size_t i) const { return records_.empty() ? nodes_[i] : records_[i].node(); }
  ServerNode front() const { return (*this)[0]; }
  ServerNode back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  void push_back(ServerNode node);
  void push_back(LinkRecord record);
  void reserve(std::size_t n);
  void clear();
  // Every node built, in order.
  std::vector<ServerNode> to_vector() const;
  bool operator==(const NodeList& other) const { return to_vector() == other.to_vector(); }

 private:
  // One of the two holds the list; a list given both kinds keeps all as nodes.
  std::vector<ServerNode> nodes_;
  std::vector<LinkRecord> records_;
};

struct ImportResult {
  NodeList nodes;                    // new nodes in the order found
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
