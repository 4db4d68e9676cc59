#pragma once
#include <string>
#include <string_view>

#include "platform/data_protection.h"

namespace korvi {

std::string base64_encode(std::string_view bytes);
// Strict standard alphabet with padding; false on anything else.
bool base64_decode(std::string_view text, std::string& out);

struct StoredToken {
  std::string token;        // the token in memory (plain)
  bool was_clear = false;   // stored in the clear by an earlier version
  bool unreadable = false;  // stored protected, but it does not decrypt here
  std::string error;
};

// The session token as the data file keeps it: Base64 of the protected blob.
StoredToken read_stored_token(platform::DataProtection& protection, const std::string& stored);
// The stored form of a token; empty for an empty token. Empty with error set when protection
// failed: the token is then not stored at all, never in the clear.
std::string store_token(platform::DataProtection& protection, const std::string& token, std::string& error);

}  // namespace korvi
