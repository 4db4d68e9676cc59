#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace korvi::nodes {

// Standard alphabet with "=" fill.
std::string base64_encode(std::string_view bytes);
// URL-safe alphabet ("-" and "_"), no fill: safe inside the authority of a link.
std::string base64_encode_url(std::string_view bytes);

// The lenient reading used for links: "=" is appended until the length is a multiple of four,
// ASCII characters outside the alphabet are skipped, "-" and "_" count as "+" and "/", decoding
// stops at the first complete fill; data characters that do not make whole groups and non-ASCII
// characters are an error.
// On failure returns nothing and, when error is given, a description of the fault.
std::optional<std::string> base64_decode_link(std::string_view text, std::string* error = nullptr);
// The same into out, whose earlier text is replaced; false on failure.
bool base64_decode_link(std::string_view text, std::string& out, std::string* error = nullptr);

}  // namespace korvi::nodes
