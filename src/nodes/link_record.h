#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "nodes/server_node.h"

namespace korvi::nodes {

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
    headerType,
    seed,
    ports,
    pinSHA256,
    plugin,
    plugin_opts,
    cipher,
  };
  // text_bytes: room taken for the texts once the first field is added.
  explicit LinkRecord(std::size_t text_bytes = 0) : reserve_(static_cast<std::uint32_t>(text_bytes)) {}
  // A copy holds the fields only, not the room ahead of them.
  LinkRecord(const LinkRecord& other)
      : fields_(other.fields_, 0, other.used_),
        used_(other.used_),
        reserve_(other.reserve_),
        count_(other.count_) {}
  LinkRecord& operator=(const LinkRecord& other) {
    if (this != &other) *this = LinkRecord(other);
    return *this;
  }
  LinkRecord(LinkRecord&& other) noexcept
      : fields_(std::move(other.fields_)),
        used_(std::exchange(other.used_, 0)),
        reserve_(other.reserve_),
        count_(std::exchange(other.count_, 0)) {}
  LinkRecord& operator=(LinkRecord&& other) noexcept {
    fields_ = std::move(other.fields_);
    other.fields_.clear();
    used_ = std::exchange(other.used_, 0);
    reserve_ = other.reserve_;
    count_ = std::exchange(other.count_, 0);
    return *this;
  }

  // Fields are kept in the order they are added; a key is added once. Inline: a link gives a
  // score of short fields, and a call each would cost as much as writing them.
  void text(Key key, std::string_view value) {
    head(key, Kind::text, static_cast<std::uint32_t>(value.size()));
    if (!value.empty()) std::memcpy(room(value.size()), value.data(), value.size());
  }
  void text(Key key, std::string_view first, std::string_view second) {
    head(key, Kind::text, static_cast<std::uint32_t>(first.size() + second.size()));
    char* at = room(first.size() + second.size());
    if (!first.empty()) std::memcpy(at, first.data(), first.size());
    if (!second.empty()) std::memcpy(at + first.size(), second.data(), second.size());
  }
  // A percent-decoded text (see percent_decode).
  void decoded_text(Key key, std::string_view raw, bool plus_as_space = false);
  void number(Key key, long long value) {
    head(key, Kind::number);
    const auto v = static_cast<std::int64_t>(value);
    std::memcpy(room(sizeof v), &v, sizeof v);
  }
  void flag(Key key, bool value) {
    head(key, Kind::flag);
    *room(1) = value ? '\1' : '\0';
  }

  std::size_t size() const { return count_; }

  // The record's fields are laid out as a node's, so the node takes them as they are.
  ServerNode node() const& { return ServerNode::from_fields(fields_.substr(0, used_), count_); }
  ServerNode node() && {
    fields_.resize(used_);
    return ServerNode::from_fields(std::move(fields_), count_);
  }

 private:
  // Each field is its key and kind, then a text's length and bytes, a number's eight bytes or a
  // flag's one, all in the one buffer: a record of a large paste costs one allocation and about
  // the link's own size.
  enum class Kind : std::uint8_t { text, number, flag };
  // A field's key and kind, and a text's length.
  void head(Key key, Kind kind, std::uint32_t length = 0) {
    ++count_;
    char* at = room(kind == Kind::text ? 2 + sizeof length : 2);
    at[0] = static_cast<char>(key);
    at[1] = static_cast<char>(kind);
    if (kind == Kind::text) std::memcpy(at + 2, &length, sizeof length);
  }
  // Room for n more bytes at the end of the fields, which it returns.
  char* room(std::size_t n) {
    if (used_ + n > fields_.size()) grow(n);
    char* at = fields_.data() + used_;
    used_ += n;
    return at;
  }
  void grow(std::size_t n);

  // Sized ahead and written through a pointer; the fields are the first used_ bytes.
  std::string fields_;
  std::size_t used_ = 0;
  std::uint32_t reserve_ = 0;
  std::uint8_t count_ = 0;
};

// The JSON name of a field.
std::string_view link_field_name(LinkRecord::Key key);

}  // namespace korvi::nodes
