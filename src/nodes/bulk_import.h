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
#include <type_traits>
#include <variant>
#include <vector>

#include "nodes/link_record.h"
#include "nodes/server_node.h"

namespace korvi::nodes {

// The link starts looked for in pasted text, in this order.
inline constexpr std::array<std::string_view, 6> VPN_LINK_SCHEMES = {"vless://", "vmess://",     "trojan://",
                                                                     "ss://",    "hysteria2://", "hy2://"};

// The nodes of an import in the order found, used like a vector of nodes. Nodes read from links
// stay plain records until one is asked for: the preview needs the count and a few rows, and
// building and freeing thousands of JSON objects at every pause in typing would freeze the window.
// Read through a const list, a node is built afresh at each access (so concurrent readers never
// write); through a non-const one it is built once, in place, and can be changed.
class NodeList {
  using Slot = std::variant<ServerNode, LinkRecord>;

 public:
  template <bool Const>
  class Iterator {
   public:
    using List = std::conditional_t<Const, const NodeList, NodeList>;
    using iterator_category = std::input_iterator_tag;
    using value_type = ServerNode;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::conditional_t<Const, ServerNode, ServerNode&>;

    Iterator(List* list, std::size_t index) : list_(list), index_(index) {}
    reference operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    List* list_;
    std::size_t index_;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  NodeList() = default;
  NodeList(std::vector<ServerNode> nodes);  // NOLINT: implicit, as the vector it stands for
  NodeList(std::initializer_list<ServerNode> nodes) : NodeList(std::vector<ServerNode>(nodes)) {}

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  ServerNode operator[](std::size_t i) const;
  ServerNode& operator[](std::size_t i);
  ServerNode front() const { return (*this)[0]; }
  ServerNode back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }

  void push_back(ServerNode node) { slots_.emplace_back(std::move(node)); }
  void push_back(LinkRecord record) { slots_.emplace_back(std::move(record)); }
  void reserve(std::size_t n) { slots_.reserve(n); }
  void clear() { slots_.clear(); }
  // Every node built, in order.
  std::vector<ServerNode> to_vector() const;
  bool operator==(const NodeList& other) const { return to_vector() == other.to_vector(); }

 private:
  std::vector<Slot> slots_;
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

}  // namespace korvi::nodes
