#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "nodes/server_node.h"

namespace korvi {

// The fields of a node read from a share link, written in a node's layout by key number.
class LinkRecord {
 public:
  // The fields a link reader gives, by name.
  enum class Key : std::uint8_t {
    name,
    ip,
    port,
    id,
    password,
    method,
    proto,
    alterId,
    sni,
    pbk,
    sid,
    fp,
    flow,
    type,
    security,
    host,
    path,
    serviceName,
    mode,
    obfs,
    obfs_password,
    insecure,
    alpn,
    spiderX,
  };
  // text_bytes: room taken for the texts once the first field is added.
  explicit LinkRecord(std::size_t text_bytes = 0) : reserve_(static_cast<std::uint32_t>(text_bytes)) {}

  // Fields are kept in the order they are added; a key is added once.
  void text(Key key, std::string_view value);
  void text(Key key, std::string_view first, std::string_view second);
  // A percent-decoded text (see percent_decode).
  void decoded_text(Key key, std::string_view raw, bool plus_as_space = false);
  void number(Key key, long long value);
  void flag(Key key, bool value);

  std::size_t size() const { return count_; }

  // The record's fields are laid out as a node's, so the node takes them as they are.
  ServerNode node() const& { return ServerNode::from_fields(fields_, count_); }
  ServerNode node() && { return ServerNode::from_fields(std::move(fields_), count_); }

 private:
  // Each field is its key and kind, then a text's length and bytes, a number's eight bytes or a
  // flag's one, all in the one buffer: a record of a large paste costs one allocation and about
  // the link's own size.
  enum class Kind : std::uint8_t { text, number, flag };
  // A field's key and kind, and a text's length.
  void head(Key key, Kind kind, std::uint32_t length = 0);

  std::string fields_;
  std::uint32_t reserve_ = 0;
  std::uint8_t count_ = 0;
};

// The JSON name of a field.
std::string_view link_field_name(LinkRecord::Key key);

}  // namespace korvi
