#include "nodes/link_record.h"

#include <cstring>

#include "nodes/percent.h"

namespace korvi {

std::string_view link_field_name(LinkRecord::Key key) {
  return node_key_name(static_cast<std::uint8_t>(key));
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

}  // namespace korvi
