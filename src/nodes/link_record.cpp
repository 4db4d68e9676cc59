#include "nodes/link_record.h"

#include <cstring>

#include "nodes/node_fields.h"
#include "nodes/percent.h"

namespace korvi {

namespace {

constexpr std::string_view kKeyNames[] = {
    "name", "ip",          "port", "id",   "password",      "method",   "proto",    "alterId",
    "sni",  "pbk",         "sid",  "fp",   "flow",          "type",     "security", "host",
    "path", "serviceName", "mode", "obfs", "obfs_password", "insecure", "alpn",     "spiderX",
};
static_assert(std::size(kKeyNames) == static_cast<std::size_t>(LinkRecord::Key::spiderX) + 1);

}  // namespace

std::string_view link_field_name(LinkRecord::Key key) {
  return kKeyNames[static_cast<std::size_t>(key)];
}

void LinkRecord::head(Key key, Kind kind, std::uint32_t length) {
  if (count_ == 0 && reserve_ > 0) fields_.reserve(reserve_);
  ++count_;
  char bytes[2 + sizeof length] = {static_cast<char>(key), static_cast<char>(kind)};
  std::memcpy(bytes + 2, &length, sizeof length);
  fields_.append(bytes, kind == Kind::text ? sizeof bytes : 2);
}

void LinkRecord::text(Key key, std::string_view value) {
  head(key, Kind::text, static_cast<std::uint32_t>(value.size()));
  fields_.append(value);
}

void LinkRecord::text(Key key, std::string_view first, std::string_view second) {
  head(key, Kind::text, static_cast<std::uint32_t>(first.size() + second.size()));
  fields_.append(first);
  fields_.append(second);
}

void LinkRecord::decoded_text(Key key, std::string_view raw, bool plus_as_space) {
  head(key, Kind::text, 0);
  // The length is known once the text is decoded.
  const std::size_t length_at = fields_.size() - sizeof(std::uint32_t);
  percent_decode_append(fields_, raw, plus_as_space);
  const auto length = static_cast<std::uint32_t>(fields_.size() - length_at - sizeof(std::uint32_t));
  std::memcpy(fields_.data() + length_at, &length, sizeof length);
}

void LinkRecord::number(Key key, long long value) {
  head(key, Kind::number);
  const auto v = static_cast<std::int64_t>(value);
  fields_.append(reinterpret_cast<const char*>(&v), sizeof v);
}

void LinkRecord::flag(Key key, bool value) {
  head(key, Kind::flag);
  fields_.push_back(value ? '\1' : '\0');
}

ServerNode LinkRecord::node() const {
  ServerNode node = new_node(count_);
  auto& members = node.get_ref<json::object_t&>();
  const char* at = fields_.data();
  for (std::size_t i = 0; i < count_; ++i) {
    const std::string_view key = kKeyNames[static_cast<std::uint8_t>(at[0])];
    const auto kind = static_cast<Kind>(at[1]);
    at += 2;
    switch (kind) {
      case Kind::text: {
        std::uint32_t length = 0;
        std::memcpy(&length, at, sizeof length);
        at += sizeof length;
        members.emplace_back(key, std::string(at, length));
        at += length;
        break;
      }
      case Kind::number: {
        std::int64_t value = 0;
        std::memcpy(&value, at, sizeof value);
        at += sizeof value;
        members.emplace_back(key, static_cast<long long>(value));
        break;
      }
      case Kind::flag:
        members.emplace_back(key, *at++ != 0);
        break;
    }
  }
  return node;
}

json::object_t& NodeWriter::members() {
  if (!members_) {
    node_ = new_node(expected_);
    members_ = &node_.get_ref<json::object_t&>();
  }
  return *members_;
}

void NodeWriter::text(Key key, std::string_view value) {
  members().emplace_back(link_field_name(key), std::string(value));
}

void NodeWriter::text(Key key, std::string_view first, std::string_view second) {
  std::string value;
  value.reserve(first.size() + second.size());
  value.append(first).append(second);
  members().emplace_back(link_field_name(key), std::move(value));
}

void NodeWriter::decoded_text(Key key, std::string_view raw, bool plus_as_space) {
  members().emplace_back(link_field_name(key), percent_decode(raw, plus_as_space));
}

void NodeWriter::number(Key key, long long value) {
  members().emplace_back(link_field_name(key), value);
}

void NodeWriter::flag(Key key, bool value) {
  members().emplace_back(link_field_name(key), value);
}

}  // namespace korvi
