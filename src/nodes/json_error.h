#pragma once
#include <exception>
#include <string>

namespace korvi::nodes {

// The reader's error for the application log without the text it stopped at: that fragment may
// be part of a password or a user id.
inline std::string json_error_text(const std::exception& e) {
  std::string text = e.what();
  if (auto cut = text.find("; last read: "); cut != std::string::npos) text.erase(cut);
  return text;
}

}  // namespace korvi::nodes
