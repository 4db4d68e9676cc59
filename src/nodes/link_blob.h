#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace korvi::nodes {

// The text a Base64 blob of links stands for (a subscription answer pasted as it came): the whole
// text must be Base64, standard or URL-safe, with or without fill, line breaks allowed, and decode
// to text that holds a link. Nothing otherwise.
std::optional<std::string> decode_link_blob(std::string_view text);

}  // namespace korvi::nodes
