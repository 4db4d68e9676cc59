#include "nodes/link_record.h"

#include <stdexcept>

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

LinkRecord::Field& LinkRecord::add(Key key, Kind kind) {
  // A reader adding more fields than a node of its kind has is a programming fault, never input.
  if (count_ == kMaxFields) throw std::logic_error("too many fields in a link record");
  if (count_ == 0 && reserve_ > 0) texts_.reserve(reserve_);
  Field& f = fields_[count_++];
  f.key = key;
  f.kind = kind;
  f.offset = static_cast<std::uint32_t>(texts_.size());
  f.value = 0;
  return f;
}

void LinkRecord::text(Key key, std::string_view value) {
  Field& f = add(key, Kind::text);
  texts_.append(value);
  f.value = static_cast<std::int64_t>(value.size());
}

void LinkRecord::text(Key key, std::string_view first, std::string_view second) {
  Field& f = add(key, Kind::text);
  texts_.append(first);
  texts_.append(second);
  f.value = static_cast<std::int64_t>(first.size() + second.size());
}

void LinkRecord::decoded_text(Key key, std::string_view raw, bool plus_as_space) {
  Field& f = add(key, Kind::text);
  percent_decode_append(texts_, raw, plus_as_space);
  f.value = static_cast<std::int64_t>(texts_.size() - f.offset);
}

void LinkRecord::number(Key key, long long value) {
  add(key, Kind::number).value = value;
}

void LinkRecord::flag(Key key, bool value) {
  add(key, Kind::flag).value = value ? 1 : 0;
}

std::string_view LinkRecord::text_of(Key key) const {
  for (std::size_t i = 0; i < count_; ++i) {
    const Field& f = fields_[i];
    if (f.key == key && f.kind == Kind::text)
      return std::string_view(texts_).substr(f.offset, static_cast<std::size_t>(f.value));
  }
  return {};
}

ServerNode LinkRecord::node() const {
  ServerNode node = new_node(count_);
  auto& members = node.get_ref<json::object_t&>();
  const std::string_view texts = texts_;
  for (std::size_t i = 0; i < count_; ++i) {
    const Field& f = fields_[i];
    const std::string_view key = kKeyNames[static_cast<std::size_t>(f.key)];
    switch (f.kind) {
      case Kind::text:
        members.emplace_back(key, std::string(texts.substr(f.offset, static_cast<std::size_t>(f.value))));
        break;
      case Kind::number:
        members.emplace_back(key, static_cast<long long>(f.value));
        break;
      case Kind::flag:
        members.emplace_back(key, f.value != 0);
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
