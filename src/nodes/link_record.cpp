#include "nodes/link_record.h"

#include <algorithm>
#include <cstring>

#include "nodes/percent.h"

namespace korvi::nodes {

std::string_view link_field_name(LinkRecord::Key key) {
  return node_key_name(static_cast<std::uint8_t>(key));
}

void LinkRecord::grow(std::size_t n) {
  fields_.resize(std::max({used_ + n, 2 * fields_.size(), static_cast<std::size_t>(reserve_)}));
}

void LinkRecord::decoded_text(Key key, std::string_view raw, bool plus_as_space) {
  head(key, Kind::text, 0);
  // The length is known once the text is decoded, which appends to the string itself.
  const std::size_t length_at = used_ - sizeof(std::uint32_t);
  const std::size_t room_end = fields_.size();
  fields_.resize(used_);
  percent_decode_append(fields_, raw, plus_as_space);
  used_ = fields_.size();
  // The room past the text is kept: without it the next field would grow the buffer twofold.
  if (used_ < room_end) fields_.resize(room_end);
  const auto length = static_cast<std::uint32_t>(used_ - length_at - sizeof(std::uint32_t));
  std::memcpy(fields_.data() + length_at, &length, sizeof length);
}

}  // namespace korvi::nodes
