#pragma once
#include <string>
#include <string_view>

#include "nodes/base64.h"
#include "platform/data_protection.h"

namespace korvi::nodes {

// Strict standard alphabet with "=" fill; false on anything else. The stored token must decode
// exactly, or it is a clear value.
bool base64_decode_strict(std::string_view text, std::string& out);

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

}  // namespace korvi::nodes
